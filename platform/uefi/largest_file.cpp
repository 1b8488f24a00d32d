/*
 * Gives the platform interface FAT's file size limit, 4 GiB minus one byte.
 */
#include "platform/platform.h"

namespace {

constexpr UINT64 kLargestFatFile = 0xFFFFFFFF;

}  // namespace

extern "C" UINT64 TarnelLargestFile(void) { return kLargestFatFile; }
