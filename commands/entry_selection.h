// The entries a command line names: each name selects the entry of that
// path and everything under it; '*' and '?' match within one component.
// Letter case matches as the platform's file system does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/archive_entry.h"

struct EntrySelection {
  bool* chosen;  // malloc, one per entry; null: every entry is chosen
  bool has(uint64_t index) const { return chosen == nullptr || chosen[index]; }
};

void free_entry_selection(EntrySelection* selection);
// Marks the entries the names select (no names: all of them). 1 after
// set_error ("no entry matches NAME") when a name selects nothing.
[[nodiscard]] int select_entries(const ArchiveEntry* entries, uint64_t count, char* const* names,
                                 size_t name_count, EntrySelection* selection);
// Whether pattern, a path of components that may hold '*' and '?', names
// the entry name or a directory above it.
bool name_selects(const char* pattern, const char* name);
