// The 7z NUMBER: shortest form written, every form read, and the reading
// cursor that bounds every read of a header.
#include <gtest/gtest.h>

#include <string>

#include "format/byte_buffer.h"
#include "format/header_cursor.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::from_hex;
using test_support::last_message;
using test_support::to_hex;

using Buffer = ScopedRecord<ByteBuffer, free_byte_buffer>;

// Checks the 7z NUMBER in both directions, and the cursor reads that bound it. write_number
// appends to a byte buffer; a cursor laid over bytes from that buffer or from a hex string then
// feeds read_number, and its position shows how much was consumed. The cursor points into the
// caller's bytes without owning them, so they must outlive it. Where a failure's message matters,
// a test may first record another one, so that a stale text cannot pass.
HeaderCursor cursor_over(const Bytes& bytes) { return HeaderCursor{bytes.data(), bytes.size(), 0}; }

struct NumberCase {
  uint64_t value;
  const char* bytes;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.value << " <-> " << c.bytes; }

class ShortestNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ShortestNumber, WriteGivesTheShortestForm) {
  Buffer buffer;
  ASSERT_EQ(write_number(buffer.get(), GetParam().value), 0);
  // The expected text goes through from_hex and to_hex as well, so its spacing does not affect the
  // comparison.
  EXPECT_EQ(to_hex(buffer->data, buffer->size), to_hex(from_hex(GetParam().bytes)));
}

TEST_P(ShortestNumber, ReadGivesTheValueBackAndConsumesEveryByte) {
  const Bytes bytes = from_hex(GetParam().bytes);
  HeaderCursor cursor = cursor_over(bytes);
  uint64_t value = 0;
  ASSERT_EQ(read_number(&cursor, &value), 0);
  EXPECT_EQ(value, GetParam().value);
  // The position must reach the end: a right value with bytes left over would put the next header
  // field in the wrong place.
  EXPECT_EQ(cursor.position, bytes.size());
}

// The leading one bits of the first byte count the extra bytes, which come lowest first; the bits
// after the first zero go on top. For "f1 89 67 45 23", f1 is 1111 0001: four extra bytes give
// 0x23456789, and the low 1 adds 1 << 32, making 0x123456789. Many rows come in pairs, the largest
// value of one length and the smallest of the next, such as 0x3FFF in two bytes and 0x4000 in
// three.
INSTANTIATE_TEST_SUITE_P(
    Codec, ShortestNumber,
    ::testing::Values(NumberCase{0, "00"}, NumberCase{0x7F, "7f"}, NumberCase{0x80, "80 80"},
                      NumberCase{0xFF, "80 ff"}, NumberCase{0x3FFF, "bf ff"},
                      NumberCase{0x4000, "c0 00 40"}, NumberCase{0x1FFFFF, "df ff ff"},
                      NumberCase{0x200000, "e0 00 00 20"}, NumberCase{0xFFFFFFF, "ef ff ff ff"},
                      NumberCase{0x10000000, "f0 00 00 00 10"},
                      NumberCase{0x123456789ULL, "f1 89 67 45 23"},
                      NumberCase{(1ULL << 35) - 1, "f7 ff ff ff ff"},
                      NumberCase{1ULL << 35, "f8 00 00 00 00 08"},
                      NumberCase{(1ULL << 42) - 1, "fb ff ff ff ff ff"},
                      NumberCase{1ULL << 42, "fc 00 00 00 00 00 04"},
                      NumberCase{(1ULL << 49) - 1, "fd ff ff ff ff ff ff"},
                      NumberCase{1ULL << 49, "fe 00 00 00 00 00 00 02"},
                      NumberCase{(1ULL << 56) - 1, "fe ff ff ff ff ff ff ff"},
                      NumberCase{1ULL << 56, "ff 00 00 00 00 00 00 00 01"},
                      NumberCase{0x0123456789ABCDEFULL, "ff ef cd ab 89 67 45 23 01"},
                      NumberCase{~0ULL, "ff ff ff ff ff ff ff ff ff"}));

// Forms a writer may choose that are not the shortest: all are read.
struct LongFormCase {
  const char* bytes;
  uint64_t value;
};

void PrintTo(const LongFormCase& c, std::ostream* out) { *out << c.bytes; }

class LongerNumberForm : public ::testing::TestWithParam<LongFormCase> {};

TEST_P(LongerNumberForm, IsReadLikeTheShortestOne) {
  const Bytes bytes = from_hex(GetParam().bytes);
  HeaderCursor cursor = cursor_over(bytes);
  // No row expects this value, so a read that succeeds without storing its result is noticed.
  uint64_t value = ~0ULL;
  ASSERT_EQ(read_number(&cursor, &value), 0);
  EXPECT_EQ(value, GetParam().value);
  EXPECT_EQ(cursor.position, bytes.size());
}

// "80 05" spends two bytes on a value that fits in one. In "c1 02 03", two extra bytes give 0x0302
// and the low bit of c1 adds 1 << 16, making 0x10302.
INSTANTIATE_TEST_SUITE_P(
    Codec, LongerNumberForm,
    ::testing::Values(LongFormCase{"80 05", 5}, LongFormCase{"80 00", 0},
                      LongFormCase{"c0 05 00", 5}, LongFormCase{"e0 05 00 00", 5},
                      LongFormCase{"f0 05 00 00 00", 5}, LongFormCase{"fe 05 00 00 00 00 00 00", 5},
                      LongFormCase{"ff 05 00 00 00 00 00 00 00", 5},
                      // The first byte's low bits sit above the extra bytes.
                      LongFormCase{"81 02", 0x102}, LongFormCase{"c1 02 03", 0x10302},
                      // After 0xFF the eight bytes are the whole value.
                      LongFormCase{"ff 01 02 03 04 05 06 07 08", 0x0807060504030201ULL}));

TEST(CodecNumber, ReadStopsAtTheEndOfTheNumber) {
  // 80 announces one extra byte, so the number ends after 05 and the ff belongs to whatever
  // follows.
  const Bytes bytes = from_hex("80 05 ff");
  HeaderCursor cursor = cursor_over(bytes);
  uint64_t value = 0;
  ASSERT_EQ(read_number(&cursor, &value), 0);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(cursor.position, 2u);
}

TEST(CodecNumber, RoundTripsAroundEveryLengthBoundary) {
  for (int bits = 0; bits <= 64; ++bits) {
    for (int delta = -1; delta <= 1; ++delta) {
      // Shifting a 64-bit value by 64 is undefined, so that round starts from 0, which is 2^64
      // wrapped. Adding the cast -1 wraps too and subtracts one: bits = 7 tries 0x7F, 0x80 and
      // 0x81, and bits = 64 tries ~0, 0 and 1.
      const uint64_t value = (bits == 64 ? 0 : (1ULL << bits)) + static_cast<uint64_t>(delta);
      Buffer buffer;
      ASSERT_EQ(write_number(buffer.get(), value), 0);
      HeaderCursor cursor{buffer->data, buffer->size, 0};
      uint64_t back = 0;
      ASSERT_EQ(read_number(&cursor, &back), 0);
      EXPECT_EQ(back, value);
      // The reader must consume just what the writer produced, whichever length was chosen.
      EXPECT_EQ(cursor.position, buffer->size);
    }
  }
}

struct TruncatedCase {
  const char* bytes;
};

void PrintTo(const TruncatedCase& c, std::ostream* out) { *out << '"' << c.bytes << '"'; }

class TruncatedNumber : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedNumber, FailsWithTruncatedHeader) {
  const Bytes bytes = from_hex(GetParam().bytes);
  HeaderCursor cursor = cursor_over(bytes);
  set_error("before");
  uint64_t value = 0;
  EXPECT_EQ(read_number(&cursor, &value), 1);
  EXPECT_EQ(last_message(), "truncated 7z header");
  // Only the bound is fixed, not the place: the first byte may already be consumed when the extra
  // ones turn out to be missing. A caller cannot count on resuming from the old position.
  EXPECT_LE(cursor.position, cursor.size);
}

// The empty row lacks even a first byte. The others are one byte short of what theirs announces:
// c0 asks for two and has one, fe for seven and has six, ff for eight and has seven.
INSTANTIATE_TEST_SUITE_P(Codec, TruncatedNumber,
                         ::testing::Values(TruncatedCase{""}, TruncatedCase{"80"},
                                           TruncatedCase{"c0 01"},
                                           TruncatedCase{"fe 01 02 03 04 05 06"},
                                           TruncatedCase{"ff 01 02 03 04 05 06 07"}));

TEST(CodecCursor, ReadByteGivesBytesInOrderThenFails) {
  const Bytes bytes = from_hex("0a 0b");
  HeaderCursor cursor = cursor_over(bytes);
  uint8_t byte = 0;
  ASSERT_EQ(read_byte(&cursor, &byte), 0);
  EXPECT_EQ(byte, 0x0A);
  ASSERT_EQ(read_byte(&cursor, &byte), 0);
  EXPECT_EQ(byte, 0x0B);
  set_error("before");
  EXPECT_EQ(read_byte(&cursor, &byte), 1);
  EXPECT_EQ(last_message(), "truncated 7z header");
  // A failed read at the end does not push the position past the size.
  EXPECT_EQ(cursor.position, 2u);
}

TEST(CodecCursor, ReadBytesHandsOutAViewAndAdvances) {
  const Bytes bytes = from_hex("01 02 03 04");
  HeaderCursor cursor = cursor_over(bytes);
  cursor.position = 1;
  const uint8_t* view = nullptr;
  ASSERT_EQ(read_bytes(&cursor, 2, &view), 0);
  // The result points into the original bytes and nothing is copied, so the view is valid only as
  // long as they are.
  EXPECT_EQ(view, bytes.data() + 1);
  EXPECT_EQ(cursor.position, 3u);
  // Exactly what is left.
  ASSERT_EQ(read_bytes(&cursor, 1, &view), 0);
  EXPECT_EQ(view, bytes.data() + 3);
  EXPECT_EQ(cursor.position, 4u);
}

TEST(CodecCursor, ReadBytesOfZeroAtTheEndSucceeds) {
  const Bytes bytes = from_hex("01 02");
  HeaderCursor cursor = cursor_over(bytes);
  cursor.position = 2;
  const uint8_t* view = nullptr;
  ASSERT_EQ(read_bytes(&cursor, 0, &view), 0);
  // The view is then the address just past the last byte: fine to hold or compare, but not to read
  // through.
  EXPECT_EQ(view, bytes.data() + 2);
  EXPECT_EQ(cursor.position, 2u);
}

TEST(CodecCursor, ReadBytesTooLargeFailsWithoutMoving) {
  const Bytes bytes = from_hex("01 02 03");
  // From position 1 two bytes are left, so 3 is the first count too many, although it equals the
  // whole size. With ~0, position + count wraps to 0 and would seem to fit, so the count has to be
  // held against what is left.
  for (uint64_t count : {uint64_t{3}, uint64_t{4}, ~uint64_t{0}, ~uint64_t{0} - 1}) {
    HeaderCursor cursor = cursor_over(bytes);
    cursor.position = 1;
    const uint8_t* view = nullptr;
    set_error("before");
    EXPECT_EQ(read_bytes(&cursor, count, &view), 1) << count;
    EXPECT_EQ(last_message(), "truncated 7z header");
    EXPECT_EQ(cursor.position, 1u);
    // The caller's pointer is not written on failure.
    EXPECT_EQ(view, nullptr);
  }
}

TEST(CodecCursor, ExpectByteMatchingConsumesIt) {
  const Bytes bytes = from_hex("06 07");
  HeaderCursor cursor = cursor_over(bytes);
  set_error("before");
  EXPECT_EQ(expect_byte(&cursor, 0x06, "missing pack info"), 0);
  EXPECT_EQ(cursor.position, 1u);
  // A match leaves the last error alone, so an earlier message survives successful reads.
  EXPECT_EQ(last_message(), "before");
}

TEST(CodecCursor, ExpectByteDifferentRecordsCallersMessageAndConsumes) {
  const Bytes bytes = from_hex("07");
  HeaderCursor cursor = cursor_over(bytes);
  EXPECT_EQ(expect_byte(&cursor, 0x06, "missing pack info"), 1);
  EXPECT_EQ(last_message(), "missing pack info");
  // The byte is consumed even though it did not match, so a caller cannot try a second expected
  // value on the same byte.
  EXPECT_EQ(cursor.position, 1u);
}

TEST(CodecCursor, ExpectByteAtTheEndRecordsTruncatedNotItsOwnMessage) {
  const Bytes bytes = from_hex("06");
  HeaderCursor cursor = cursor_over(bytes);
  cursor.position = 1;
  // Reading the byte fails before there is anything to compare, so the cursor's own message wins
  // over the caller's.
  EXPECT_EQ(expect_byte(&cursor, 0x06, "missing pack info"), 1);
  EXPECT_EQ(last_message(), "truncated 7z header");
}

}  // namespace
