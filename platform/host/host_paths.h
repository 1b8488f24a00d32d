// Firmware-style names on a POSIX system.
#pragma once

#include "platform/platform.h"

// The UTF-8 form of a UTF-16 name with every backslash turned into a slash;
// a malloc block, or null when out of memory.
char* host_path_from_utf16(const CHAR16* name);

// Writes name as UTF-16 with its terminator into at most capacity units;
// returns the units used, terminator included, or 0 when it does not fit.
// Each byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF: a Linux name need not be UTF-8, a firmware name is UTF-16.
size_t host_name_to_utf16(const char* name, CHAR16* out, size_t capacity);

// The firmware status that stands for an errno value; the errno is kept
// for the words of a message about that status.
EFI_STATUS host_status_from_errno(int error);
void host_remember_errno(int error, EFI_STATUS status);
