// What x gives back of an entry besides its bytes: the modification time,
// FAT's attributes and, on Linux, the Unix mode (never set-uid or set-gid).
#pragma once

#include "format/archive_entry.h"
#include "platform/platform.h"

// Applies what entry holds of those to the file or directory at path.
// 1 after set_error.
[[nodiscard]] int restore_entry_stamp(const ArchiveEntry& entry, const char* path);
// The same for the open file that will be path once it has its name:
// *restored, or not where the platform sets stamps by path only (then
// restore_entry_stamp once it has its name). 1 after set_error.
[[nodiscard]] int restore_open_entry_stamp(const ArchiveEntry& entry, SHELL_FILE_HANDLE file,
                                           const char* path, bool* restored);
