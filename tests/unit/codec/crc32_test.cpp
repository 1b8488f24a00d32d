// The table-driven CRC-32 gives exactly the bit-by-bit definition.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_fold.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::random_bytes;

// The definition, one bit at a time: the oracle.
uint32_t crc32_bitwise(const uint8_t* data, size_t length) {
  // Starting from all ones makes leading zero bytes count; a register of 0 would stay 0 through
  // them. The final inversion turns the untouched register into 0, the CRC of no bytes.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // The lowest bit goes first, so the register shifts right and the polynomial is written with
    // its bits reversed.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

TEST(CodecCrc32, KnownVectors) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("", 0), 0u);
  // A null pointer must be accepted as long as the length is 0.
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_compute("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  const Bytes zeros(32, 0);
  EXPECT_EQ(crc32_compute(zeros.data(), zeros.size()), 0x190A55ADu);
}

TEST(CodecCrc32, MatchesBitwiseDefinitionForEveryLengthAndAlignment) {
  const Bytes data = random_bytes(4096 + 64, 7);
  // Sixteen offsets in a row meet every alignment to 16 bytes, wherever the buffer itself begins.
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length <= 300; ++length) {
      const uint8_t* start = data.data() + offset;
      ASSERT_EQ(crc32_compute(start, length), crc32_bitwise(start, length))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(CodecCrc32, MatchesBitwiseDefinitionOnLongerRandomInputs) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Bytes sizes = random_bytes(8, seed + 100);
    // Two bytes give 0 to 65535, times 4, plus 0 to 7, so lengths reach 262147 and need not be
    // multiples of 4. With bytes 1, 2 and 11 the length is 258 * 4 + 3 = 1035.
    const size_t length = (static_cast<size_t>(sizes[0]) << 8 | sizes[1]) * 4 + sizes[2] % 8;
    const size_t offset = sizes[3] % 8;
    // The buffer ends exactly where the hashed range ends, so there are no spare bytes behind it.
    const Bytes data = random_bytes(length + offset, seed);
    ASSERT_EQ(crc32_compute(data.data() + offset, length),
              crc32_bitwise(data.data() + offset, length))
        << "seed " << seed << " length " << length << " offset " << offset;
  }
}

// The processor's road on its own, from any state: every length it takes
// (multiples of 16 from 64) at several alignments.
TEST(CodecCrc32, ProcessorFoldMatchesBitwiseDefinition) {
  // The skip leaves the test at once, so crc32_fold is not called on a processor without the
  // instructions.
  if (!crc32_fold_available()) GTEST_SKIP() << "this processor has no CRC instructions";
  const Bytes data = random_bytes(2048 + 16, 11);
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t length = 64; length <= 2048; length += 16) {
      const uint8_t* start = data.data() + offset;
      // The factor is odd, so the product modulo 2^32 differs for each length, and the fold is
      // tried from many register states besides all ones.
      const uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(length);
      // crc32_update takes and returns finished, inverted CRCs, while crc32_fold works on the bare
      // register. The two inversions translate between them.
      const uint32_t expected = ~crc32_update(~state, start, length);
      uint32_t bitwise = state;
      for (size_t i = 0; i < length; ++i) {
        bitwise ^= start[i];
        for (int bit = 0; bit < 8; ++bit) bitwise = (bitwise >> 1) ^ ((bitwise & 1u) ? 0xEDB88320u : 0u);
      }
      ASSERT_EQ(crc32_fold(state, start, length), bitwise) << "offset " << offset << " length " << length;
      // Both roads are held against the bitwise value, so a failure shows which of them is off.
      ASSERT_EQ(expected, bitwise) << "offset " << offset << " length " << length;
    }
  }
}

TEST(CodecCrc32, AllByteValuesAndAllOnes) {
  Bytes every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(crc32_compute(every.data(), every.size()), crc32_bitwise(every.data(), every.size()));
  // The first four 0xFF bytes cancel the starting ones, so the register passes through 0 before
  // the rest is hashed.
  const Bytes ones(1000, 0xFF);
  EXPECT_EQ(crc32_compute(ones.data(), ones.size()), crc32_bitwise(ones.data(), ones.size()));
}

}  // namespace

namespace {

TEST(CodecCrc32, PiecesCarriedOverGiveTheWholeCrc) {
  std::vector<uint8_t> data(5000);
  // i * 131 alone would repeat every 256 bytes; the shifted term breaks that, as byte 0 is 0 and
  // byte 256 is 2.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const uint32_t whole = crc32_compute(data.data(), data.size());
  // 3, 13 and 4096 do not divide 5000, so their last pieces are shorter: 2, 8 and 904 bytes.
  for (size_t piece : {1u, 3u, 8u, 13u, 4096u}) {
    // The CRC of no bytes is also the value to start from, so the first piece needs no special
    // case.
    uint32_t crc = 0;
    for (size_t at = 0; at < data.size(); at += piece) {
      crc = crc32_update(crc, data.data() + at, std::min(piece, data.size() - at));
    }
    EXPECT_EQ(crc, whole) << piece;
  }
}

}  // namespace
