// e: every chosen file straight in the output directory, under the last
// component of its name.
#pragma once

#include <stdint.h>

#include "commands/entry_selection.h"
#include "format/archive_entry.h"

// The last component of a file entry's name; a view into it.
const char* flat_name_of(const char* name);
// The collision check of the names the chosen files land on. 0, or 1 after
// set_error.
[[nodiscard]] int check_flat_names(const ArchiveEntry* entries, uint64_t count,
                                   const EntrySelection& selection);
