// decode_lzma: round trips of lzma_compress output, and the failure message
// for each way a stream can disagree with its sizes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "commands/self_test.h"
#include "ground/last_error.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode;
using test_support::Decoded;
using test_support::last_message;
using test_support::lzma_stream;
using test_support::random_bytes;
using test_support::text_bytes;

// The label becomes the end of the test's name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
struct RoundTripCase {
  const char* label;
  Bytes data;
};

// Prints the label alone; without this, gtest would print the case's contents itself.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

class Lzma1RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The stream and the properties come from the same lzma_compress run, and the unpacked size is
// passed separately because the stream does not carry it. The buffers are compared inside
// EXPECT_TRUE so that a mismatch does not print them. The longest case has 2500000 + 500000 +
// 2000000 = 5000000 bytes, more than the 4194304 of the dictionary, so the window has to move on
// during decoding.
TEST_P(Lzma1RoundTrip, GivesTheBlockBack) {
  const Bytes& data = GetParam().data;
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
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
      return std::string(info.param.label);
    });

// The range coder's start needs 5 bytes: fewer run out of input.
TEST(CodecLzmaDecoder, PackedSizeBelowFiveRunsOutOfInput) {
  // Ordinary properties (lc 3, lp 0, pb 2, 4096 byte dictionary), so that only the short input can
  // be at fault.
  const Bytes props = {0x5D, 0x00, 0x10, 0x00, 0x00};
  for (size_t size = 0; size < 5; ++size) {
    // The input is all zeros because a first byte other than 0 would be a data error instead. With
    // 3 bytes the message ends in (in=3/3 out=0/10): all input consumed, nothing written.
    const Decoded decoded = decode(1, props, Bytes(size, 0), 10);
    EXPECT_EQ(decoded.result, 1);
    const std::string count = std::to_string(size);
    EXPECT_EQ(decoded.message,
              "LZMA decode failed: unexpected end of the packed data (in=" + count + "/" + count +
                  " out=0/10)");
  }
}

TEST(CodecLzmaDecoder, UnpackedSizeLargerThanTheStreamFails) {
  const Bytes data = text_bytes(1000, 9);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // Without an end marker, only the size tells the decoder where to stop. Asked for 1001 bytes, it
  // gives the 1000 real ones, uses up the input and still wants more, hence out=1000/1001.
  const Decoded decoded = decode(1, props, stream, data.size() + 1);
  EXPECT_EQ(decoded.result, 1);
  const std::string consumed = std::to_string(stream.size());
  EXPECT_EQ(decoded.message,
            "LZMA decode failed: unexpected end of the packed data (in=" + consumed + "/" +
                consumed + " out=1000/1001)");
}

TEST(CodecLzmaDecoder, TrailingBytesInsidePackedSizeFailOnTheInputCount) {
  const Bytes data = text_bytes(1000, 10);
  Bytes props;
  Bytes stream = lzma_stream(data, &props);
  // Taken before the extra byte is added, so the message must show one byte fewer consumed than
  // the packed size.
  const std::string consumed = std::to_string(stream.size());
  stream.push_back(0x00);
  const Decoded decoded = decode(1, props, stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  // The decoder stops once the output is full and leaves the extra byte unread.
  EXPECT_EQ(decoded.message, "LZMA decode failed: packed data past the end of the data (in=" +
                                 consumed + "/" + std::to_string(stream.size()) +
                                 " out=1000/1000)");
}

TEST(CodecLzmaDecoder, DamagedStreamReportsTheDataError) {
  const Bytes props = {0x5D, 0x00, 0x10, 0x00, 0x00};
  // A range coder stream must start with a 0 byte.
  const Decoded decoded = decode(1, props, Bytes{0x01, 0, 0, 0, 0, 0}, 4);
  EXPECT_EQ(decoded.result, 1);
  // rfind with position 0 matches only at the start of the message, so this compares the prefix
  // and leaves the counts open.
  EXPECT_EQ(decoded.message.rfind("LZMA decode failed: data error (", 0), 0u) << decoded.message;
}

TEST(CodecLzmaDecoder, UnsupportedPropertiesReportTheLibraryCode) {
  const Bytes data = text_bytes(100, 11);
  Bytes props;
  const Bytes stream = lzma_stream(data, &props);
  // The largest valid value is 224 = (4 * 5 + 4) * 9 + 8, for pb 4, lp 4 and lc 8. The refusal
  // must come before any input is consumed, which in=0 shows.
  props[0] = 225;  // above 9 * 5 * 5 - 1
  const Decoded decoded = decode(1, props, stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message.rfind("LZMA decode failed: unsupported properties (in=0/", 0), 0u)
      << decoded.message;
}

// A passing self test must leave the last error as it was, so a text set beforehand has to be
// there afterwards.
TEST(CodecSelfTest, RoundTripOfTheSamplePasses) {
  set_error("before");
  EXPECT_EQ(run_self_test(), 0);
  EXPECT_EQ(last_message(), "before");
}

}  // namespace
