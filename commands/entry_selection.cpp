/*
 * Matches command line names against entry names, one path component at a time, and keeps the
 * outcome as one flag per entry. name_selects walks pattern and name in step: next_component cuts
 * the next piece of each and component_matches compares the two. select_entries runs that for each
 * name over the whole entry table. The flag array belongs to the selection until
 * free_entry_selection releases it.
 */
#include "commands/entry_selection.h"

#include "fs/separators.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr size_t kShownName = 64;

// Folds ASCII letters only, to upper case; other bytes, those of multi-byte UTF-8 characters
// included, must be equal to match.
char folded(char c) {
  if (kNamesFoldCase && c >= 'a' && c <= 'z') return static_cast<char>(c - 0x20);
  return c;
}

// One component against one pattern component, both of the given lengths.
bool component_matches(const char* pattern, size_t pattern_length, const char* text,
                       size_t text_length) {
  size_t p = 0;
  size_t t = 0;
  size_t star = SIZE_MAX;  // where the last '*' stood, for backtracking
  size_t star_text = 0;
  while (t < text_length) {
    if (p < pattern_length && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern_length && (pattern[p] == '?' || folded(pattern[p]) == folded(text[t]))) {
      ++p;
      ++t;
    } else if (star != SIZE_MAX) {
      // The last '*' takes one character more and matching resumes just after it. With "*.txt"
      // against "a.b.txt" the star first holds "a", fails at 'b' against 't', then grows to "a.b"
      // and the rest fits. Earlier stars need no second try, as the last one can take up whatever
      // they would.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern_length && pattern[p] == '*') ++p;
  return p == pattern_length;
}

// The next non-empty component at or after *at; false at the end.
bool next_component(const char** at, const char** start, size_t* length) {
  const char* p = *at;
  while (is_path_separator(*p)) ++p;
  // Runs of separators and a trailing one yield no component, so "a//b/" gives "a" and then "b".
  if (*p == '\0') return false;
  const char* end = p;
  while (*end != '\0' && !is_path_separator(*end)) ++end;
  *start = p;
  *length = static_cast<size_t>(end - p);
  *at = end;
  return true;
}

}  // namespace

bool name_selects(const char* pattern, const char* name) {
  const char* pattern_at = pattern;
  const char* name_at = name;
  bool any = false;
  for (;;) {
    const char* part = nullptr;
    size_t part_length = 0;
    if (!next_component(&pattern_at, &part, &part_length)) return any;
    const char* component = nullptr;
    size_t component_length = 0;
    if (!next_component(&name_at, &component, &component_length)) return false;
    if (!component_matches(part, part_length, component, component_length)) return false;
    any = true;
  }
}

void free_entry_selection(EntrySelection* selection) {
  free(selection->chosen);
  selection->chosen = nullptr;
}

int select_entries(const ArchiveEntry* entries, uint64_t count, char* const* names,
                   size_t name_count, EntrySelection* selection) {
  selection->chosen = nullptr;
  if (name_count == 0) return 0;
  // At least one element is asked for, because calloc may return null for none, and a null array
  // means that every entry is chosen.
  selection->chosen = static_cast<bool*>(calloc(count == 0 ? 1 : count, sizeof(bool)));
  if (selection->chosen == nullptr) return fail("out of memory for the chosen entries");
  for (size_t n = 0; n < name_count; ++n) {
    bool matched = false;
    // The scan goes on after a match, since a directory or a wildcard can select many entries, and
    // names may overlap.
    for (uint64_t i = 0; i < count; ++i) {
      if (!name_selects(names[n], entries[i].name)) continue;
      selection->chosen[i] = true;
      matched = true;
    }
    if (!matched) {
      char shown[kShownName];
      escape_into(shown, sizeof(shown), names[n]);
      return fail_format("no entry matches %s", shown);
    }
  }
  return 0;
}
