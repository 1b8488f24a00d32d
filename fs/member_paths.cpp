/*
 * Judges member names by their text alone, without touching the disk, and builds output paths from
 * them. The join checks nothing itself, so a name has to pass is_unsafe_member_name first.
 */
#include "fs/member_paths.h"

#include "fs/separators.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

bool is_parent_component(const char* start, size_t length) {
  return length == 2 && start[0] == '.' && start[1] == '.';
}

}  // namespace

bool is_unsafe_member_name(const char* name) {
  if (name[0] == '\0' || is_path_separator(name[0])) return true;
  if (strchr(name, ':') != nullptr) return true;
  const char* component = name;
  // The loop also stops at the terminator, so a last component is tested too: "a/.." is refused
  // there, while "a..b" passes.
  for (const char* p = name;; ++p) {
    if (*p != '\0' && !is_path_separator(*p)) continue;
    const size_t length = static_cast<size_t>(p - component);
    if (is_parent_component(component, length)) return true;
    // An empty component is allowed only as the single trailing separator.
    if (length == 0 && *p != '\0') return true;
    if (*p == '\0') return false;
    component = p + 1;
  }
}

HeapPtr<char> join_extraction_path(const char* output_directory, const char* name) {
  const size_t directory_length = strlen(output_directory);
  const size_t name_length = strlen(name);
  // An empty directory gets no separator, which would turn a relative name into one that starts at
  // the root.
  const bool add_separator =
      directory_length > 0 && !is_path_separator(output_directory[directory_length - 1]);
  const size_t prefix_length = directory_length + (add_separator ? 1 : 0);
  HeapPtr<char> path(static_cast<char*>(malloc(prefix_length + name_length + 1)));
  if (!path) {
    set_error("out of memory for extraction path");
    return path;
  }
  memcpy(path.get(), output_directory, directory_length);
  if (add_separator) path[directory_length] = kNativeSeparator;
  // Running to name_length inclusive copies the terminator as well.
  for (size_t i = 0; i <= name_length; ++i) {
    path[prefix_length + i] = name[i] == '/' ? kNativeSeparator : name[i];
  }
  return path;
}
