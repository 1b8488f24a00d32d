// The processor's instructions where it has them (codec/crc32_fold.h), for
// all but the last bytes; otherwise, and for those, slicing by 16 bytes over
// tables built at compile time: the same values as the bit-by-bit
// definition. Sixteen independent lookups a round keep the loads in flight.
#include "codec/crc32.h"

#include "base/endian.h"
#include "codec/crc32_fold.h"

namespace {

constexpr int kSlices = 16;

struct Crc32Tables {
  uint32_t table[kSlices][256];
};

constexpr Crc32Tables build_tables() {
  Crc32Tables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kCrc32Polynomial : 0u);
    tables.table[0][byte] = crc;
  }
  for (int slice = 1; slice < kSlices; ++slice) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables.table[slice - 1][byte];
      tables.table[slice][byte] = (previous >> 8) ^ tables.table[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = build_tables();

// The four bytes of word, the first standing slice bytes before the end of
// the round.
inline uint32_t word_terms(uint32_t word, int slice) {
  const auto& t = kTables.table;
  return t[slice][word & 0xFF] ^ t[slice - 1][(word >> 8) & 0xFF] ^
         t[slice - 2][(word >> 16) & 0xFF] ^ t[slice - 3][word >> 24];
}

}  // namespace

uint32_t crc32_compute(const void* data, uint64_t length) { return crc32_update(0, data, length); }

uint32_t crc32_update(uint32_t previous, const void* data, uint64_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t crc = ~previous;
  if (length >= 64 && crc32_fold_available()) {
    const uint64_t folded = length & ~uint64_t{15};
    crc = crc32_fold(crc, bytes, folded);
    bytes += folded;
    length -= folded;
  }
  while (length >= kSlices) {
    crc = word_terms(crc ^ load_le32(bytes), 15) ^ word_terms(load_le32(bytes + 4), 11) ^
          word_terms(load_le32(bytes + 8), 7) ^ word_terms(load_le32(bytes + 12), 3);
    bytes += kSlices;
    length -= kSlices;
  }
  while (length-- > 0) crc = (crc >> 8) ^ kTables.table[0][(crc ^ *bytes++) & 0xFFu];
  return ~crc;
}
