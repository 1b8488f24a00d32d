// The growable header buffer: doubling from 256 bytes, a hard cap at 32 MiB
// that fails without a message and leaves the buffer as it was.
#include <gtest/gtest.h>
#include <string.h>

#include "format/byte_buffer.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::last_message;
using test_support::random_bytes;

using Buffer = ScopedRecord<ByteBuffer, free_byte_buffer>;

// Pins how buffer_append grows a buffer and how it and write_number refuse to pass kMaxHeaderSize.
// A null source adds bytes without copying, which lets the tests reach sizes near the cap with no
// input of that size. A refusal returns 1 and keeps the data, size and capacity, so the buffer can
// still be used afterwards.
struct GrowthCase {
  uint64_t appended;  // in one append to an empty buffer
  uint64_t capacity;
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.appended; }

class BufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(BufferGrowth, CapacityDoublesFrom256) {
  Buffer buffer;
  ASSERT_EQ(buffer_append(buffer.get(), nullptr, GetParam().appended), 0);
  EXPECT_EQ(buffer->size, GetParam().appended);
  EXPECT_EQ(buffer->capacity, GetParam().capacity);
}

// The capacity is the first doubling of 256 that holds the size: 256 still fits, 257 needs 512,
// and 1025 passes over 512 and 1024 to 2048 in one append. The last row lands on the cap itself.
INSTANTIATE_TEST_SUITE_P(Codec, BufferGrowth,
                         ::testing::Values(GrowthCase{1, 256}, GrowthCase{256, 256},
                                           GrowthCase{257, 512}, GrowthCase{300, 512},
                                           GrowthCase{1025, 2048}, GrowthCase{0x1000000, 0x1000000},
                                           GrowthCase{0x1000001, 0x2000000}));

TEST(CodecBuffer, EmptyAppendToEmptyBufferStillAllocatesNothingVisible) {
  Buffer buffer;
  ASSERT_EQ(buffer_append(buffer.get(), nullptr, 0), 0);
  EXPECT_EQ(buffer->size, 0u);
  // Whether an empty append allocates is left open; only the size is fixed.
  EXPECT_LE(buffer->size, buffer->capacity);
}

TEST(CodecBuffer, SmallAppendsKeepEveryByteAcrossGrowth) {
  const Bytes data = random_bytes(5000, 1);
  Buffer buffer;
  uint64_t expected_capacity = 256;
  for (size_t i = 0; i < data.size(); i += 7) {
    // 5000 is 714 times 7 plus 2, so the last piece has 2 bytes; a full 7 would read past the end
    // of data.
    const size_t count = data.size() - i < 7 ? data.size() - i : 7;
    ASSERT_EQ(buffer_append(buffer.get(), data.data() + i, count), 0);
    while (expected_capacity < buffer->size) expected_capacity *= 2;
    EXPECT_EQ(buffer->capacity, expected_capacity);
  }
  ASSERT_EQ(buffer->size, data.size());
  EXPECT_EQ(memcmp(buffer->data, data.data(), data.size()), 0);
}

TEST(CodecBuffer, NullSourceReservesBytesAfterTheWrittenOnes) {
  Buffer buffer;
  ASSERT_EQ(buffer_append(buffer.get(), "ab", 2), 0);
  ASSERT_EQ(buffer_append(buffer.get(), nullptr, 3), 0);
  ASSERT_EQ(buffer_append(buffer.get(), "c", 1), 0);
  ASSERT_EQ(buffer->size, 6u);
  // Bytes 2 to 4 are the reserved ones. Their content is not compared, as the caller is expected
  // to fill them.
  EXPECT_EQ(memcmp(buffer->data, "ab", 2), 0);
  EXPECT_EQ(buffer->data[5], 'c');
}

TEST(CodecBuffer, AppendThatReachesExactly32MiBSucceeds) {
  Buffer buffer;
  ASSERT_EQ(buffer_append(buffer.get(), "x", 1), 0);
  // 1 + (0x2000000 - 1) is exactly the cap, so the limit is inclusive.
  ASSERT_EQ(buffer_append(buffer.get(), nullptr, kMaxHeaderSize - 1), 0);
  EXPECT_EQ(buffer->size, 0x2000000u);
  EXPECT_EQ(buffer->capacity, 0x2000000u);
  EXPECT_EQ(buffer->data[0], 'x');
}

// Each row: bytes already in the buffer, then the refused append.
struct CapCase {
  uint64_t before;
  uint64_t count;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.before << " + " << c.count; }

class BufferCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(BufferCap, AppendPastTheCapFailsNamingTheLimitAndChangesNothing) {
  Buffer buffer;
  if (GetParam().before > 0) {
    ASSERT_EQ(buffer_append(buffer.get(), nullptr, GetParam().before), 0);
    buffer->data[0] = 0x5A;
  }
  // This copies the fields, including the data pointer, so the comparisons below also notice a
  // block that was moved.
  const ByteBuffer was = *buffer;
  set_error("earlier message");
  // The count is far larger than "y", so the refusal has to come before any byte is copied.
  EXPECT_EQ(buffer_append(buffer.get(), "y", GetParam().count), 1);
  EXPECT_EQ(last_message(), "archive header passes the limit of 32 MiB");
  EXPECT_EQ(buffer->data, was.data);
  EXPECT_EQ(buffer->size, was.size);
  EXPECT_EQ(buffer->capacity, was.capacity);
  if (GetParam().before > 0) {
    EXPECT_EQ(buffer->data[0], 0x5A);
  }
}

// 300 + ~0 wraps to 299 in 64 bits and would seem to fit, so the check cannot rest on the plain
// sum. The other rows are one byte over the cap.
INSTANTIATE_TEST_SUITE_P(Codec, BufferCap,
                         ::testing::Values(CapCase{0, 0x2000001}, CapCase{1, 0x2000000},
                                           CapCase{0x2000000, 1}, CapCase{300, ~0ULL},
                                           CapCase{0x1FFFFFF, 2}));

TEST(CodecNumber, WriteNumberPastTheCapFailsAndLeavesTheBuffer) {
  Buffer buffer;
  ASSERT_EQ(buffer_append(buffer.get(), nullptr, kMaxHeaderSize - 1), 0);
  EXPECT_EQ(write_number(buffer.get(), 0x80), 1);  // two bytes do not fit
  // A number is written whole or not at all: the first byte of "80 80" would have fitted but must
  // not stay behind.
  EXPECT_EQ(buffer->size, kMaxHeaderSize - 1);
  EXPECT_EQ(write_number(buffer.get(), 0x7F), 0);  // one does
  EXPECT_EQ(buffer->size, kMaxHeaderSize);
}

}  // namespace
