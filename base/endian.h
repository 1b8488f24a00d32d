// Little-endian fields of the 7z format.
#pragma once

#include <stdint.h>

// Built byte by byte, so neither alignment nor the host's byte order matters: 78 56 34 12 gives
// 0x12345678. Each byte is widened before its shift, as a promoted int could overflow at << 24.
inline uint32_t load_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint64_t load_le64(const uint8_t* bytes) {
  return static_cast<uint64_t>(load_le32(bytes)) | static_cast<uint64_t>(load_le32(bytes + 4))
                                                       << 32;
}

inline void store_le32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The lowest byte goes first, so load_le64 reads the same value back.
inline void store_le64(uint8_t* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
