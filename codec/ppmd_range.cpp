#include "codec/ppmd_range.h"

namespace {

constexpr uint32_t kTop = 1u << 24;

uint32_t next_byte(PpmdRange* range) {
  if (range->in_used == range->in_size) {
    range->overrun = true;
    return 0;
  }
  return range->in[range->in_used++];
}

// Each interval the coder takes keeps at least 2^8 of a range of 2^24 or
// more, so two bytes always bring it back.
void normalize(PpmdRange* range) {
  for (int i = 0; i < 2 && range->range < kTop; ++i) {
    range->code = (range->code << 8) | next_byte(range);
    range->range <<= 8;
  }
}

}  // namespace

bool ppmd_range_init(PpmdRange* range) {
  range->range = 0xFFFFFFFFu;
  range->code = 0;
  range->overrun = false;
  if (next_byte(range) != 0) return false;
  for (int i = 0; i < 4; ++i) range->code = (range->code << 8) | next_byte(range);
  return !range->overrun && range->code != 0xFFFFFFFFu;
}

uint32_t ppmd_range_threshold(PpmdRange* range, uint32_t total) {
  range->range /= total;
  return range->code / range->range;
}

void ppmd_range_decode(PpmdRange* range, uint32_t start, uint32_t size) {
  range->code -= start * range->range;
  range->range *= size;
  normalize(range);
}

uint32_t ppmd_range_bit(PpmdRange* range, uint32_t size0, uint32_t total) {
  const uint32_t bound = (range->range / total) * size0;
  uint32_t bit = 0;
  if (range->code < bound) {
    range->range = bound;
  } else {
    bit = 1;
    range->code -= bound;
    range->range -= bound;
  }
  normalize(range);
  return bit;
}
