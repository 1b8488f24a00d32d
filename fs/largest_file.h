// The largest file the volumes hold, and the refusals of what passes it.
#pragma once

#include <stdint.h>

// "NAME is 5 GiB; a FAT file holds at most 4 GiB - 1 bytes", or 0.
[[nodiscard]] int check_fits_in_a_file(const char* name, uint64_t size);
// An archive written as one file that would pass the largest file: use -v.
[[nodiscard]] int check_archive_fits(const char* path, uint64_t size);
// A -v size that passes the largest file.
[[nodiscard]] int check_volume_size_fits(uint64_t volume_size);
