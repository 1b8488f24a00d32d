#pragma once

#include <stdint.h>

// Decodes an LZMA-encoded header. On success *out_header (malloc, 1 to
// 32 MiB) belongs to the caller; on failure nothing is held.
[[nodiscard]] int decode_encoded_header(const uint8_t* next_header, uint64_t next_header_size,
                                        const uint8_t* packed_area, uint64_t packed_area_length,
                                        uint8_t** out_header, uint64_t* out_length);
