// CRC-32s of adjacent pieces joined without their bytes: what lets pieces
// hashed apart (on other processors, say) give the CRC of the whole.
#pragma once

#include <stdint.h>

// The CRC of A then B, from the CRC of A, that of B and B's length.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
// The CRC of B, from the CRC of A then B, that of A and B's length.
uint32_t crc32_tail(uint32_t crc_ab, uint32_t crc_a, uint64_t length_b);
