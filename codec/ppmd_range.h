// The range decoder of 7z's PPMd streams: a zero byte, the 32-bit code, then
// one byte for each 8 bits the range shrinks by. Reads from a buffer the
// caller sets before each symbol; a read past its end gives zeros and is
// remembered.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct PpmdRange {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;
  size_t in_size;
  size_t in_used;
  bool overrun;
};

inline constexpr size_t kPpmdRangeHeaderSize = 5;

// From the first 5 bytes of in; false when they cannot start a stream.
bool ppmd_range_init(PpmdRange* range);
// The count within total that the next symbol's interval holds.
uint32_t ppmd_range_threshold(PpmdRange* range, uint32_t total);
// Takes the interval [start, start + size) of the total the threshold divided by.
void ppmd_range_decode(PpmdRange* range, uint32_t start, uint32_t size);
// A binary decision whose zero has size0 out of total.
uint32_t ppmd_range_bit(PpmdRange* range, uint32_t size0, uint32_t total);
