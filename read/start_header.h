#pragma once

#include <stdint.h>

// Where the next header lies, from the signature header.
struct NextHeaderPlace {
  uint64_t offset;  // counted from the end of the signature header
  uint64_t size;
};

// Refuses ZIP files, checks the signature header and the next header's
// bounds and CRC against the whole file image.
[[nodiscard]] int locate_next_header(const uint8_t* image, uint64_t image_size,
                                     NextHeaderPlace* out_place);
