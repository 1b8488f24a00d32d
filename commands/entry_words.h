// An entry's time, attributes and methods written as 7zz writes them in
// its technical listing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/folder.h"

inline constexpr size_t kTimeTextSize = 40;  // "2001-02-03 04:05:06.0000000", room for any year
inline constexpr size_t kAttributeTextSize = 20;  // "RHSDA drwxrwxrwx"
inline constexpr size_t kMethodTextSize = 160;

// UTC, to the 100 ns the format holds.
void time_text(uint64_t file_time, char out[kTimeTextSize]);
// FAT's letters (R, H, S, D, A) and, with the Unix extension, the mode as
// ls shows it.
void attribute_text(uint32_t attributes, char out[kAttributeTextSize]);
// Each coder in the folder's order, with its dictionary and any LZMA
// literal and position settings that differ from the usual ones.
void method_text(const Folder& folder, char out[kMethodTextSize]);
