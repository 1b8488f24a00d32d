// CRC-32 by the processor's own instructions where it has them: carry-less
// multiplication on x86-64, the CRC32 instructions on AArch64. Checked
// once at run time; the firmware build takes the same road.
#pragma once

#include <stdint.h>

// Whether crc32_fold may be called on this processor.
bool crc32_fold_available();
// The CRC state (inverted, as inside the table loop) carried over length
// bytes, length a multiple of 16 and at least 64.
uint32_t crc32_fold(uint32_t state, const uint8_t* bytes, uint64_t length);
