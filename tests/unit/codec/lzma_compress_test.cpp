// lzma_compress: the properties it writes, its output capacity and the size
// limit checked before anything is allocated.
#include <gtest/gtest.h>

#include "codec/lzma_compress.h"
#include "format/limits.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::from_hex;
using test_support::last_message;
using test_support::lzma_stream;
using test_support::text_bytes;
using test_support::to_hex;

// The expected properties are hex text: one byte for lc, lp and pb, then the dictionary size as
// four little-endian bytes.
struct PropsCase {
  uint64_t length;
  const char* props;
};

void PrintTo(const PropsCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class CompressProps : public ::testing::TestWithParam<PropsCase> {};

// 0x5d is 93 = (2 * 5 + 0) * 9 + 3, so pb 2, lp 0 and lc 3. For 10000 bytes the dictionary bytes
// 00 30 00 00 read as 0x3000 = 12288. 5000000 bytes get 0x400000, the 4 MiB upper limit, although
// the input is longer.
TEST_P(CompressProps, DictionaryIsTheSmallestThatHoldsTheInput) {
  const Bytes data = text_bytes(GetParam().length, 3);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // Holds for length 0 too, because the range coder writes out its state at the end even when no
  // symbol was coded.
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(to_hex(props), to_hex(from_hex(GetParam().props)));
}

INSTANTIATE_TEST_SUITE_P(Codec, CompressProps,
                         ::testing::Values(PropsCase{0, "5d 00 10 00 00"},
                                           PropsCase{32, "5d 00 10 00 00"},
                                           PropsCase{10000, "5d 00 30 00 00"},
                                           PropsCase{5000000, "5d 00 00 40 00"}));

// A null pointer is valid input when the length is 0. The result must still be a buffer, since a
// null result means failure, and the smallest dictionary, 4096 bytes, goes into the properties.
TEST(CodecLzmaCompress, EmptyInputWithNullPointerSucceeds) {
  uint64_t packed_length = 0;
  uint8_t props[kLzmaPropertySize] = {};
  const HeapPtr<uint8_t> packed = lzma_compress(nullptr, 0, &packed_length, props);
  ASSERT_TRUE(packed) << last_message();
  EXPECT_GT(packed_length, 0u);
  EXPECT_EQ(to_hex(props, 5), "5d 00 10 00 00");
}

struct DictionaryCase {
  uint64_t length;
  uint32_t dictionary;
};

void PrintTo(const DictionaryCase& c, std::ostream* out) { *out << c.length; }

class CompressDictionary : public ::testing::TestWithParam<DictionaryCase> {};

// The cases sit on both sides of each step: 4096 is 2 * 2048 and holds 4096 bytes, 4097 needs 3 *
// 2048 = 6144, and 6145 needs 4 * 2048 = 8192. From 4 MiB on the size stays the same, up to the
// largest 64-bit length, where a search that doubled without a limit would overflow.
TEST_P(CompressDictionary, IsTwoOrThreeTimesAPowerOfTwoFrom4KiBUpTo4MiB) {
  EXPECT_EQ(lzma_dictionary_size(GetParam().length), GetParam().dictionary);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, CompressDictionary,
    ::testing::Values(DictionaryCase{0, 4096}, DictionaryCase{1, 4096}, DictionaryCase{4096, 4096},
                      DictionaryCase{4097, 6144}, DictionaryCase{6144, 6144},
                      DictionaryCase{6145, 8192}, DictionaryCase{10000, 12288},
                      DictionaryCase{12289, 16384}, DictionaryCase{0x200000, 0x200000},
                      DictionaryCase{0x200001, 0x300000}, DictionaryCase{0x300001, 0x400000},
                      DictionaryCase{0x3FFFFF, 0x400000}, DictionaryCase{0x400000, 0x400000},
                      DictionaryCase{5000000, 0x400000}, DictionaryCase{0x8000000, 0x400000},
                      DictionaryCase{~uint64_t{0}, 0x400000}));

struct CapacityCase {
  uint64_t length;
  uint64_t capacity;  // 0: refused
};

void PrintTo(const CapacityCase& c, std::ostream* out) { *out << c.length; }

class CompressCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The eighth is rounded down: 7 bytes add 0 and give 0x10007, 8 bytes add 1 and give 0x10009. At
// the limit, 0x8000000 + 0x1000000 + 0x10000 = 0x9010000, which must equal kMaxPackedSize, so a
// change to either limit shows here. For 0xF000000000000000 the 64-bit sum wraps to
// 0x0E00000000010000, less than the length itself.
TEST_P(CompressCapacity, IsLengthPlusAnEighthPlus64KiBUpTo128MiBOfInput) {
  EXPECT_EQ(lzma_output_capacity(GetParam().length), GetParam().capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, CompressCapacity,
    ::testing::Values(CapacityCase{0, 0x10000}, CapacityCase{7, 0x10007}, CapacityCase{8, 0x10009},
                      CapacityCase{0x8000000, 0x9010000}, CapacityCase{0x8000000, kMaxPackedSize},
                      CapacityCase{0x8000001, 0}, CapacityCase{0x10000000, 0},
                      // The sum wraps around.
                      CapacityCase{~uint64_t{0}, 0}, CapacityCase{0xF000000000000000ULL, 0}));

TEST(CodecLzmaCompress, OneByteOver128MiBFailsBeforeReadingOrAllocating) {
  // Only one byte is there: reading the input (or allocating and compressing
  // 128 MiB) would show under valgrind and in the time taken.
  const uint8_t lone = 0x41;
  // 77 is a marker: a refused call must leave the caller's length as it was.
  uint64_t packed_length = 77;
  uint8_t props[kLzmaPropertySize] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(lzma_compress(&lone, 0x8000001, &packed_length, props));
  EXPECT_EQ(last_message(), "compressed buffer size overflow");
  EXPECT_EQ(packed_length, 77u);
}

// The largest length must be refused with the same message as one just over the limit, not
// accepted because a sum wrapped around.
TEST(CodecLzmaCompress, WrappingLengthFailsTheSameWay) {
  const uint8_t lone = 0x41;
  uint64_t packed_length = 0;
  uint8_t props[kLzmaPropertySize] = {};
  EXPECT_FALSE(lzma_compress(&lone, ~uint64_t{0}, &packed_length, props));
  EXPECT_EQ(last_message(), "compressed buffer size overflow");
}

TEST(CodecLzmaCompress, StreamHasNoEndMarkerAndStartsWithTheRangeCoderByte) {
  const Bytes data = text_bytes(1000, 5);
  const Bytes stream = lzma_stream(data);
  // Five bytes are what a range decoder reads before its first symbol; the check also guards the
  // access to stream[0] below.
  ASSERT_GE(stream.size(), 5u);
  EXPECT_EQ(stream[0], 0x00);
  EXPECT_LT(stream.size(), data.size());
}

}  // namespace
