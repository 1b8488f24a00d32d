// Host volumes hold files of any size; the test binary tarnel-faults can
// stand for a FAT volume (TARNEL_LARGEST_FILE=4294967295) or a smaller one.
#include <stdlib.h>

#include "platform/platform.h"

extern "C" UINT64 TarnelLargestFile(void) {
#ifdef TARNEL_ALLOCATION_FAULTS
  const char* text = getenv("TARNEL_LARGEST_FILE");
  if (text != nullptr) return strtoull(text, nullptr, 10);
#endif
  return UINT64_MAX;
}
