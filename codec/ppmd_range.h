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

// Inline: a symbol takes several of these calls, and they were a tenth of
// the decoding time as calls.
inline uint32_t ppmd_range_next_byte(PpmdRange* range) {
  if (range->in_used == range->in_size) {
    range->overrun = true;
    return 0;
  }
  return range->in[range->in_used++];
}

// Each interval the coder takes keeps at least 2^8 of a range of 2^24 or
// more, so two bytes always bring it back.
inline void ppmd_range_normalize(PpmdRange* range) {
  constexpr uint32_t kTop = 1u << 24;
  for (int i = 0; i < 2 && range->range < kTop; ++i) {
    range->code = (range->code << 8) | ppmd_range_next_byte(range);
    range->range <<= 8;
  }
}

// The count within total that the next symbol's interval holds.
inline uint32_t ppmd_range_threshold(PpmdRange* range, uint32_t total) {
  range->range /= total;
  return range->code / range->range;
}

// Takes the interval [start, start + size) of the total the threshold divided by.
inline void ppmd_range_decode(PpmdRange* range, uint32_t start, uint32_t size) {
  range->code -= start * range->range;
  range->range *= size;
  ppmd_range_normalize(range);
}

// A binary decision whose zero has size0 out of total.
inline uint32_t ppmd_range_bit(PpmdRange* range, uint32_t size0, uint32_t total) {
  const uint32_t bound = (range->range / total) * size0;
  uint32_t bit = 0;
  if (range->code < bound) {
    range->range = bound;
  } else {
    bit = 1;
    range->code -= bound;
    range->range -= bound;
  }
  ppmd_range_normalize(range);
  return bit;
}
