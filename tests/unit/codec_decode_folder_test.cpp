// decode_folder with LZMA1: round trips of lzma_compress output, and the
// failure message for each way a folder can disagree with its stream.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "commands/self_test.h"
#include "ground/last_error.h"
#include "read/decode_folder.h"
#include "unit/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode;
using test_support::Decoded;
using test_support::last_message;
using test_support::lzma_stream;
using test_support::random_bytes;
using test_support::text_bytes;

// Compresses generated blocks with lzma_stream, passes the stream and its properties on to
// decode_folder, and compares the result code, the bytes and the failure text. The parameterized
// suite covers blocks that must come back, while each single test bends one thing: the method, a
// size, the properties or the stream. The failure text carries the fields r, in, out and s, so a
// test can tell which check rejected the folder. Two tests fill a SolidFolder by hand to see what
// happens to the output buffer.
struct RoundTripCase {
  const char* label;
  Bytes data;
};

// GoogleTest finds this overload by argument lookup and prints the label for a failing case
// instead of the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

class Lzma1RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Lzma1RoundTrip, DecodeFolderGivesTheBlockBack) {
  const Bytes& data = GetParam().data;
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // Holds for the empty block too, because an LZMA stream of nothing still contains the range
  // coder's bytes.
  ASSERT_FALSE(stream.empty());
  const Decoded decoded = decode(1, props, stream, data.size());
  ASSERT_EQ(decoded.result, 0) << decoded.message;
  EXPECT_TRUE(decoded.data == data);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Lzma1RoundTrip,
    ::testing::Values(RoundTripCase{"empty", {}}, RoundTripCase{"one_byte", {0x7A}},
                      RoundTripCase{"sample_sized", text_bytes(32, 1)},
                      RoundTripCase{"text", text_bytes(100000, 2)},
                      RoundTripCase{"random", random_bytes(70000, 3)},
                      RoundTripCase{"zeros", Bytes(300000, 0)},
                      // Longer than the 4 MiB dictionary.
                      RoundTripCase{"over_4_mib",
                                    concat(concat(text_bytes(2500000, 4), random_bytes(500000, 5)),
                                           text_bytes(2000000, 6))}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      // The label becomes part of the test name, so labels must be unique and use only letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

TEST(CodecDecodeFolder, MethodsOtherThanTwoAreDecodedAsLzma1) {
  const Bytes data = text_bytes(5000, 8);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // One stream is decoded four times with only the method byte changing; 2 is left out because it
  // is the one value not treated as LZMA1.
  for (uint8_t method : {0, 1, 3, 0xFF}) {
    const Decoded decoded = decode(method, props, stream, data.size());
    // A uint8_t would stream as a character, so int() is needed to print the number.
    ASSERT_EQ(decoded.result, 0) << "method " << int(method) << ": " << decoded.message;
    EXPECT_TRUE(decoded.data == data) << "method " << int(method);
  }
}

TEST(CodecDecodeFolder, PackedSizeBelowFiveIsRefusedBeforeReading) {
  // Valid LZMA properties, so the size alone causes the refusal: 0x5D is 93 = 3 + 0 * 9 + 2 * 45,
  // giving lc3 lp0 pb2, and 00 10 00 00 is a little-endian dictionary size of 4096.
  const Bytes props = {0x5D, 0x00, 0x10, 0x00, 0x00};
  for (size_t size = 0; size < 5; ++size) {
    const Decoded decoded = decode(1, props, Bytes(size, 0), 10);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.message,
              "LZMA decode failed: r=6 in=0/" + std::to_string(size) + " out=0/10 s=0");
  }
}

TEST(CodecDecodeFolder, UnpackedSizeLargerThanTheStreamFails) {
  const Bytes data = text_bytes(1000, 9);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // The stream yields 1000 bytes and is then used up while one more is wanted, hence equal input
  // counts, out=1000/1001 and status 3, needs more input.
  const Decoded decoded = decode(1, props, stream, data.size() + 1);
  EXPECT_EQ(decoded.result, 1);
  const std::string consumed = std::to_string(stream.size());
  EXPECT_EQ(decoded.message,
            "LZMA decode failed: r=6 in=" + consumed + "/" + consumed + " out=1000/1001 s=3");
}

TEST(CodecDecodeFolder, TrailingBytesInsidePackedSizeFailOnTheInputCount) {
  const Bytes data = text_bytes(1000, 10);
  Bytes props;
  Bytes stream = lzma_stream(data, &props);
  // Taken before the extra byte is added, so for a stream of N bytes the message must read
  // in=N/N+1.
  const std::string consumed = std::to_string(stream.size());
  stream.push_back(0x00);
  const Decoded decoded = decode(1, props, stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  // The decoder stops once the output is full (status 4: maybe finished
  // without end mark) and leaves the extra byte unread.
  EXPECT_EQ(decoded.message, "LZMA decode failed: r=0 in=" + consumed + "/" +
                                 std::to_string(stream.size()) + " out=1000/1000 s=4");
}

TEST(CodecDecodeFolder, DamagedStreamReportsTheDataError) {
  const Bytes props = {0x5D, 0x00, 0x10, 0x00, 0x00};
  // A range coder stream must start with a 0 byte.
  const Decoded decoded = decode(1, props, Bytes{0x01, 0, 0, 0, 0, 0}, 4);
  EXPECT_EQ(decoded.result, 1);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // counts after the code open.
  EXPECT_EQ(decoded.message.rfind("LZMA decode failed: r=1 ", 0), 0u) << decoded.message;
}

TEST(CodecDecodeFolder, UnsupportedPropertiesReportTheLibraryCode) {
  const Bytes data = text_bytes(100, 11);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // The highest valid byte is lc8 lp4 pb4, 8 + 4 * 9 + 4 * 45 = 224, so 225 is the first one out
  // of range.
  props[0] = 225;  // above 9 * 5 * 5 - 1
  const Decoded decoded = decode(1, props, stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message.rfind("LZMA decode failed: r=4 in=0/", 0), 0u) << decoded.message;
}

TEST(CodecDecodeFolder, FailedDecodeKeepsTheBufferInTheFolder) {
  // Three bytes are fewer than the five the decoder needs, which forces the failure. The folder
  // only borrows this vector's memory, so the vector must outlive it.
  const Bytes packed(3, 0);
  SolidFolder folder{};
  folder.packed_data = packed.data();
  folder.packed_size = packed.size();
  folder.method = 1;
  folder.coder_props[0] = 0x5D;
  folder.unpacked_size = 16;
  EXPECT_EQ(decode_folder(&folder), 1);
  // A failed decode still leaves an allocated buffer behind, so callers must call
  // free_solid_folder after a failure as well.
  EXPECT_NE(folder.unpacked_data, nullptr);
  free_solid_folder(&folder);
  EXPECT_EQ(folder.unpacked_data, nullptr);
}

TEST(CodecDecodeFolder, EmptyFolderStillGetsABuffer) {
  const Bytes stream = lzma_stream({});
  SolidFolder folder{};
  folder.packed_data = stream.data();
  folder.packed_size = stream.size();
  folder.method = 1;
  const uint8_t props[5] = {0x5D, 0x00, 0x10, 0x00, 0x00};
  memcpy(folder.coder_props, props, 5);
  EXPECT_EQ(decode_folder(&folder), 0) << last_message();
  // unpacked_size is still 0 from the initialization, yet the pointer must not be null.
  EXPECT_NE(folder.unpacked_data, nullptr);
  free_solid_folder(&folder);
}

TEST(CodecSelfTest, RoundTripOfTheSamplePasses) {
  // A planted message that must survive, which shows that a passing self test records no error.
  set_error("before");
  EXPECT_EQ(run_self_test(), 0);
  EXPECT_EQ(last_message(), "before");
}

}  // namespace
