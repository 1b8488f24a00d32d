// The 7z form of "which of these items have a value": one allAreDefined
// byte, and unless it is set, a bit per item, most significant bit first.
#pragma once

#include <stdint.h>

#include "format/header_cursor.h"

inline bool bit_set(const uint8_t* bits, uint64_t index) {
  return ((bits[index / 8] >> (7 - index % 8)) & 1u) != 0;
}

struct DefinedMap {
  bool all;
  const uint8_t* bits;  // a view into the header; null when all
  bool has(uint64_t index) const { return all || bit_set(bits, index); }
};

// Reads the map of count items.
[[nodiscard]] int read_defined_map(HeaderCursor* cursor, uint64_t count, DefinedMap* out);
// A stored CRC-32: 4 bytes, least significant first.
[[nodiscard]] int read_crc(HeaderCursor* cursor, uint32_t* out);
