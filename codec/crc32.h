// CRC-32 as used by 7z, ZIP and PNG (reflected, polynomial 0xEDB88320).
#pragma once

#include <stdint.h>

inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

uint32_t crc32_compute(const void* data, uint64_t length);
// The CRC of the bytes before and these together, from the CRC of the bytes
// before (0 for none): a stream's CRC taken piece by piece.
uint32_t crc32_update(uint32_t previous, const void* data, uint64_t length);
