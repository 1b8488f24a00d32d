// Firmware-style names on a POSIX system.
#pragma once

#include "platform/platform.h"

// The UTF-8 form of a UTF-16 name with every backslash turned into a slash;
// a malloc block, or null when out of memory.
char* host_path_from_utf16(const CHAR16* name);

// Writes code_point as UTF-8 (1 to 4 bytes) at out; returns the end.
char* host_append_utf8(char* out, UINT32 code_point);

// Writes name as UTF-16 with its terminator into at most capacity units;
// returns the units used, terminator included, or 0 when it does not fit.
size_t host_name_to_utf16(const char* name, CHAR16* out, size_t capacity);

// The firmware status that stands for an errno value.
EFI_STATUS host_status_from_errno(int error);
