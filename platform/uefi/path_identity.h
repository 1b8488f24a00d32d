// The form in which the FAT driver of the firmware matches a path, so that
// two spellings of one file compare equal. No firmware header, so the host
// tests can run it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The length of the mapping at the start of path ("fs0:" gives 4), colon
// included; 0 when the path names none.
size_t mapping_length(const uint16_t* path);

// The absolute, folded form of path: its mapping (or that of
// current_directory) in capitals and a colon, then every component after a
// backslash, "/" read as "\\", "." and empty components dropped, ".." taking
// the one before it away, each component without leading blanks or trailing
// dots and blanks and with its letters in capitals (ASCII and Latin-1), as
// FAT matches them. A relative path starts from current_directory, the
// Shell's current directory on the path's mapping ("FS0:\\tree"; null or
// empty for none, which makes the root the start). Writes at most capacity
// units with the terminator; returns the units without it, or 0 when the
// path has no mapping of its own nor one from current_directory, or when the
// result does not fit.
size_t canonical_fat_path(const uint16_t* path, const uint16_t* current_directory, uint16_t* out,
                          size_t capacity);
