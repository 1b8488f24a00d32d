// CRCs joined and split without their bytes agree with hashing the bytes,
// wherever the pieces meet; ranges from marks agree with hashing the range.
#include <gtest/gtest.h>

#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_combine.h"
#include "codec/crc32_marks.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::random_bytes;

TEST(CodecCrc32Combine, JoinsAndSplitsAtEverySplitPoint) {
  const Bytes data = random_bytes(3000, 5);
  for (const size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{63}, size_t{64},
                              size_t{1001}, size_t{3000}}) {
    const uint32_t whole = crc32_compute(data.data(), length);
    // Both ends are included, so each length is also split into an empty piece and the whole. An
    // empty piece has CRC 0, and the join must then give back the other CRC.
    for (size_t split = 0; split <= length; ++split) {
      const uint32_t a = crc32_compute(data.data(), split);
      const uint32_t b = crc32_compute(data.data() + split, length - split);
      ASSERT_EQ(crc32_combine(a, b, length - split), whole) << length << " at " << split;
      // The tail is the join undone: the first CRC carried over the second piece's length is taken
      // out of the whole, which leaves the second CRC. Both functions need the length of the
      // second piece, not of the first.
      ASSERT_EQ(crc32_tail(whole, a, length - split), b) << length << " at " << split;
    }
  }
}

// Lengths past 32 bits: the CRC of 2^k copies of a piece doubled k times
// must agree however the copies are grouped.
TEST(CodecCrc32Combine, LengthsPastFourGiB) {
  const Bytes piece = random_bytes(1u << 20, 9);
  const uint32_t one = crc32_compute(piece.data(), piece.size());
  std::vector<uint32_t> copies{one};  // copies[k]: 2^k pieces
  for (int k = 1; k <= 13; ++k) {
    // The length of the second half, 2^(k-1) pieces of 1 MiB. At k = 13 that is 2^32, which 32
    // bits cannot hold, so the value is widened before the shift.
    const uint64_t length = uint64_t{piece.size()} << (k - 1);
    copies.push_back(crc32_combine(copies.back(), copies.back(), length));
  }
  // 8 MiB against the bytes themselves.
  Bytes eight;
  for (int k = 0; k < 8; ++k) eight.insert(eight.end(), piece.begin(), piece.end());
  EXPECT_EQ(copies[3], crc32_compute(eight.data(), eight.size()));
  // 8 GiB as 1 + (1 + 2 + 4 + ... + 2^12) pieces, and split again.
  uint32_t rest = 0;
  uint64_t rest_length = 0;
  for (int k = 0; k <= 12; ++k) {
    rest = crc32_combine(rest, copies[k], uint64_t{piece.size()} << k);
    rest_length += uint64_t{piece.size()} << k;
  }
  // The loop adds 8191 pieces of 1 MiB, and the one in front makes 8192, which is 2^33 bytes.
  EXPECT_EQ(rest_length + piece.size(), uint64_t{1} << 33);
  EXPECT_EQ(crc32_combine(one, rest, rest_length), copies[13]);
  EXPECT_EQ(crc32_tail(copies[13], one, rest_length), rest);
  // Taking the first 4 GiB from the 8 GiB leaves the second 4 GiB, which has the same bytes. A
  // length cut to 32 bits would arrive as 0 here.
  EXPECT_EQ(crc32_tail(copies[13], copies[12], uint64_t{1} << 32), copies[12]);
}

TEST(CodecCrc32Marks, RangesAnywhereMatchTheirBytes) {
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, kCrc32MarkSpacing - 1, kCrc32MarkSpacing,
                              3 * kCrc32MarkSpacing, 5 * kCrc32MarkSpacing + 777}) {
    const Bytes data = random_bytes(size, 3 + static_cast<uint32_t>(size % 100));
    std::vector<uint32_t> marks(crc32_mark_count(size));
    crc32_marks_fill(marks.data(), data.data(), size);
    // For size 0 the subtraction must not wrap, hence the condition. Some points may still lie
    // past the end, such as 1 for size 0, and the loops below leave them out.
    std::vector<uint64_t> points{0, 1, size / 3, size / 2 + 1, size - (size > 0 ? 1 : 0), size};
    for (uint64_t k = 0; k * kCrc32MarkSpacing <= size; ++k) {
      // Ranges that start or end just before, on and just after a mark. The sum is signed because
      // k = 0 with -1 gives -1, which has to be dropped and not wrap to a huge offset.
      for (const int64_t off : {-1, 0, 1}) {
        const int64_t at = static_cast<int64_t>(k * kCrc32MarkSpacing) + off;
        if (at >= 0 && static_cast<uint64_t>(at) <= size) points.push_back(static_cast<uint64_t>(at));
      }
    }
    for (const uint64_t from : points) {
      for (const uint64_t to : points) {
        // With from no greater than to, checking to against the size covers both ends. Equal ends
        // stay in, so empty ranges must give CRC 0.
        if (from > to || to > size) continue;
        ASSERT_EQ(crc32_marks_range(marks.data(), data.data(), size, from, to),
                  crc32_compute(data.data() + from, to - from))
            << size << ": " << from << " to " << to;
      }
    }
  }
}

}  // namespace
