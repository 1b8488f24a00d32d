// The rules that keep an extracted entry inside the output directory.
#include "commands/extract_archive.h"

#include "platform/platform.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_parent_component(const char* start, size_t length) {
  return length == 2 && start[0] == '.' && start[1] == '.';
}

}  // namespace

bool is_unsafe_member_name(const char* name) {
  if (name[0] == '\0' || is_separator(name[0])) return true;
  if (strchr(name, ':') != nullptr) return true;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p != '\0' && !is_separator(*p)) continue;
    const size_t length = static_cast<size_t>(p - component);
    if (is_parent_component(component, length)) return true;
    // An empty component is allowed only as the single trailing separator.
    if (length == 0 && *p != '\0') return true;
    if (*p == '\0') return false;
    component = p + 1;
  }
}
