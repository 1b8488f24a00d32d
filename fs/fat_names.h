// What a FAT volume, as the firmware's driver and Shell take it, refuses in
// a name: checked for every archive member before extraction writes
// anything, so that no name fails when its turn comes with files before it
// already written. Only the firmware's volumes follow these rules
// (TarnelVolumesAreFat); the host's file system has its own.
#pragma once

#include <stddef.h>

// UTF-16 units of one component.
inline constexpr size_t kFatLongestName = 255;
// UTF-16 units of a path below its volume name ("fs0:"), the separator in
// front included: OVMF's and AAVMF's Shell find no file by a longer one.
inline constexpr size_t kFirmwareLongestPath = 257;

// Every component of a member name holds only what FAT takes: no control
// character, none of "*/:<>?\| and at most kFatLongestName units. 0, or 1
// after set_error with a message that names the member.
[[nodiscard]] int check_fat_member_name(const char* name);
// The member's output path (output_directory, a separator, name) is one
// the firmware takes. A relative directory is counted as given: the Shell's
// current directory in front of it is not known here.
[[nodiscard]] int check_firmware_path_length(const char* output_directory, const char* name);
