/*
 * Picks a unit by repeated division and returns the text by value, so the caller has no buffer to
 * free.
 */
#include "ground/size_text.h"

#include "platform/platform.h"

SizeText size_text(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  SizeText out{};
  if (bytes < 1024) {
    snprintf(out.text, sizeof(out.text), "%llu bytes", static_cast<unsigned long long>(bytes));
    return out;
  }
  int unit = 0;
  uint64_t scale = 1024;
  // The unit bound holds scale at 2^60, short of overflow. For 3145728 bytes, 3072 KiB moves on to
  // 3 MiB.
  while (unit + 1 < 6 && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const unsigned long long whole = bytes / scale;
  if (bytes % scale == 0) {
    snprintf(out.text, sizeof(out.text), "%llu %s", whole, kUnits[unit]);
  } else {
    const unsigned tenths = static_cast<unsigned>((bytes % scale) / (scale / 10));
    snprintf(out.text, sizeof(out.text), "%llu.%u %s", whole, tenths, kUnits[unit]);
  }
  return out;
}
