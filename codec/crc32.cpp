// Slicing by 8 bytes over tables built at compile time: the same values as
// the bit-by-bit definition, fast enough that checking 128 MiB of extracted
// data costs far less than decoding it.
#include "codec/crc32.h"

#include "base/endian.h"

namespace {

struct Crc32Tables {
  uint32_t table[8][256];
};

constexpr Crc32Tables build_tables() {
  Crc32Tables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kCrc32Polynomial : 0u);
    tables.table[0][byte] = crc;
  }
  for (int slice = 1; slice < 8; ++slice) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables.table[slice - 1][byte];
      tables.table[slice][byte] = (previous >> 8) ^ tables.table[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = build_tables();

}  // namespace

uint32_t crc32_compute(const void* data, uint64_t length) { return crc32_update(0, data, length); }

uint32_t crc32_update(uint32_t previous, const void* data, uint64_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const auto& t = kTables.table;
  uint32_t crc = ~previous;
  while (length >= 8) {
    const uint32_t low = crc ^ load_le32(bytes);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFFu];
  return ~crc;
}
