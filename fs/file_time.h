// The 7z time (100 ns units since 1601-01-01 UTC) and the firmware's
// EFI_TIME. An EFI_TIME whose time zone is unspecified, as FAT gives every
// time, is taken as UTC.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

inline constexpr INT16 kUnspecifiedTimeZone = 0x7FF;

// False when the record holds no valid date and time.
bool file_time_from_efi(const EFI_TIME& time, uint64_t* file_time);
// UTC, with the time zone unspecified.
EFI_TIME efi_time_from_file_time(uint64_t file_time);
