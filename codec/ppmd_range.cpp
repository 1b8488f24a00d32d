/*
 * Loads the code most significant byte first and rejects one not below the starting range.
 */
#include "codec/ppmd_range.h"

bool ppmd_range_init(PpmdRange* range) {
  range->range = 0xFFFFFFFFu;
  range->code = 0;
  range->overrun = false;
  if (ppmd_range_next_byte(range) != 0) return false;
  for (int i = 0; i < 4; ++i) range->code = (range->code << 8) | ppmd_range_next_byte(range);
  return !range->overrun && range->code != 0xFFFFFFFFu;
}
