// a's -v{size}[k|m|g] switch: the size of each volume of the archive.
#pragma once

#include <stdint.h>

// Whether the argument is a -v switch with a size (a bare -v is the version).
bool is_volume_switch(const char* argument);
// Its size in bytes (k, m and g are binary: 1024, 1024^2, 1024^3); fails
// with a message for a size that is malformed or smaller than a signature
// header.
[[nodiscard]] int parse_volume_switch(const char* argument, uint64_t* ret_size);
