#pragma once

#include <stdint.h>

// Writes a whole block as the file at path, removing any file of that name
// first. 0, or 1 after set_error.
[[nodiscard]] int write_output_file(const char* path, const void* data, uint64_t size);
