#pragma once

#include <stdint.h>

// Reads the whole file at path into one new malloc block (1 byte for an
// empty file). On success the caller owns *out_image; on failure nothing is
// held and the message is recorded.
[[nodiscard]] int read_archive_image(const char* path, uint8_t** out_image, uint64_t* out_size);
