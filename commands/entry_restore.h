// What x gives back of an entry besides its bytes: the modification time,
// FAT's attributes and, on Linux, the Unix mode (never set-uid or set-gid).
#pragma once

#include "format/archive_entry.h"

// Applies what entry holds of those to the file or directory at path.
// 1 after set_error.
[[nodiscard]] int restore_entry_stamp(const ArchiveEntry& entry, const char* path);
