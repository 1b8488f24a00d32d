// The folder graph: coders, bind pairs and packed streams, read from the
// header and decoded coder by coder; each bad shape refused with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format.h"
#include "ground/last_error.h"
#include "read/loaded_archive.h"
#include "unit/support/archive_builder.h"
#include "unit/support/read_road.h"
#include "unit/support/test_support.h"

using namespace archive_builder;

namespace {

// Writes the coder graph of a 7z folder byte by byte and checks what the reader makes of it. A
// record lists the coders, then the bind pairs as input index and output index, then the
// packed-stream indices; one_file puts it into a header that build_parts made, and assemble turns
// the parts into an archive image. Some tests only open that image, others go on to decode its
// folder through decode_only_folder. Stream indices count through the coders in record order, so
// adding or moving a coder shifts the numbers in its bind pairs. The last test leaves archives
// aside and hands a bare LZMA stream to the decoder.
const Bytes kBcj = {0x04, 0x03, 0x03, 0x01, 0x03};
// The first byte of a coder holds the length of its method ID in the low four bits and flags above
// them. 0x01 is therefore a one-byte ID with one input, one output and no properties; 0x10
// announces stream counts and 0x20 announces properties.
const Bytes kArm64 = {0x01, 0x0A};
const Bytes kCopy = {0x01, 0x00};
// BCJ2: four inputs, one output.
const Bytes kBcj2 = {0x14, 0x03, 0x03, 0x01, 0x1B, 0x04, 0x01};

// kUnPackInfo with one folder given as its record (coders, bind pairs,
// packed-stream indices) and the unpack size of each coder.
Bytes folder_unpack_info(const Bytes& record, const std::vector<uint64_t>& sizes) {
  // The 0x01 is the number of folders and the 0x00 says that the record follows inline. The sizes
  // come after the whole record, one for each coder output in coder order.
  Bytes out = cat({{kUnPackInfo, kFolder, 0x01, 0x00}, record, {kCodersUnPackSize}});
  for (uint64_t size : sizes) out = cat({out, number(size)});
  out.push_back(kEnd);
  return out;
}

// One file whose data is `data`, packed by the last coder of the record
// (LZMA1 unless the record says otherwise).
ArchiveParts one_file(const Bytes& data, const Bytes& record, const std::vector<uint64_t>& sizes) {
  ArchiveSpec spec;
  spec.entries = {file("f", data)};
  ArchiveParts parts = build_parts(spec);
  // Only the unpack info is replaced. The packed bytes and their pack info still describe what
  // build_parts packed, so a test that needs other packed streams must replace both of those as
  // well.
  parts.header.unpack_info = folder_unpack_info(record, sizes);
  return parts;
}

Bytes lzma_coder_of(const Bytes& data) { return pack_lzma1(data).coder; }

TEST(FolderGraph, BadShapesAreRefusedWithTheirMessage) {
  const Bytes data = text("some data here");
  const uint64_t n = data.size();
  const Bytes lzma = lzma_coder_of(data);
  struct ShapeCase {
    const char* rule;
    Bytes record;
    std::vector<uint64_t> sizes;
    const char* message;
  };
  // With BCJ then LZMA, inputs and outputs are both numbered 0 and 1, so {0x00, 0x01} feeds BCJ
  // from LZMA while input 5 or output 2 does not exist. A lone packed stream has no index in the
  // record, because it is the one input left unbound. BCJ2 then LZMA has inputs 0 to 4 and one
  // bind pair, which leaves four packed streams to list. In the cycle case BCJ and ARM64 feed each
  // other, yet LZMA still has a free input and a free output, so counting free streams would not
  // find it.
  const ShapeCase cases[] = {
      {"bind pair input pointing nowhere",
       cat({{0x02}, kBcj, lzma, {0x05, 0x01}}),
       {n, n},
       "malformed 7z header: bind pair input 5 is out of range"},
      {"bind pair output pointing nowhere",
       cat({{0x02}, kBcj, lzma, {0x00, 0x02}}),
       {n, n},
       "malformed 7z header: bind pair output 2 is out of range"},
      {"a cycle beside the main coder",
       cat({{0x03}, kBcj, kArm64, lzma, {0x00, 0x01, 0x01, 0x00}}),
       {n, n, n},
       "malformed 7z header: the coders of a folder form a cycle"},
      {"nine coders",
       cat({{0x09}, kBcj, kBcj, kBcj, kBcj, kBcj, kBcj, kBcj, kBcj, lzma}),
       {},
       "malformed 7z header: a folder with 9 coders (at most 8)"},
      {"a packed stream listed twice",
       cat({{0x02}, kBcj2, lzma, {0x00, 0x01}, {0x01, 0x02, 0x02, 0x04}}),
       {n, n},
       "malformed 7z header: a coder input fed by two streams"},
      {"a packed stream on a bound input",
       cat({{0x02}, kBcj2, lzma, {0x00, 0x01}, {0x00, 0x02, 0x03, 0x04}}),
       {n, n},
       "malformed 7z header: a coder input fed by two streams"},
      {"two bind pairs on one input",
       cat({{0x03}, kBcj, kBcj, lzma, {0x00, 0x01, 0x00, 0x02}}),
       {n, n, n},
       "malformed 7z header: two bind pairs share a stream"},
      {"filter sizes that disagree",
       cat({{0x02}, kBcj, lzma, {0x00, 0x01}}),
       {n, n + 1},
       "malformed 7z header: a coder's input and output sizes disagree"},
      {"a coder with two outputs",
       {0x01, 0x13, 0x03, 0x01, 0x01, 0x01, 0x02},
       {n},
       "malformed 7z header: a coder with 2 output streams"},
      {"BCJ2 declared with one input",
       cat({{0x02}, {0x04, 0x03, 0x03, 0x01, 0x1B}, lzma}),
       {n, n},
       "malformed 7z header: BCJ2 coder with 1 input streams"},
      {"alternative methods",
       {0x01, 0x81, 0x00},
       {n},
       "malformed 7z header: coders with alternative methods"},
      {"filter with a 3-byte property",
       {0x01, 0x21, 0x0A, 0x03, 1, 2, 3},
       {n},
       "invalid ARM64 coder properties"},
  };
  for (const ShapeCase& one : cases) {
    const Outcome outcome = open_outcome(assemble(one_file(data, one.record, one.sizes)));
    EXPECT_EQ(outcome.result, 1) << one.rule;
    // The message shows which check refused the record; the result alone would also pass if some
    // other check failed first.
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

// Only BCJ2's CALL and JUMP streams are held whole; their sizes are bounded,
// and a pair whose sum wraps around to a small number is refused too.
TEST(FolderGraph, Bcj2StreamsHeldWholeAreBounded) {
  const Bytes data = text("some data here");
  const Bytes lzma = lzma_coder_of(data);
  // BCJ2 owns inputs 0 to 3 and the three LZMA coders own inputs 4 to 6 and outputs 1 to 3. The
  // pairs feed BCJ2's first three inputs from those coders, and input 3 takes a packed stream
  // directly, so the call and jump sizes are the unpack sizes of the last two coders.
  const Bytes record = cat({{0x04}, kBcj2, lzma, lzma, lzma, {0x00, 0x01, 0x01, 0x02, 0x02, 0x03},
                            {0x03, 0x04, 0x05, 0x06}});
  const char* refused = "BCJ2 call and jump streams pass the limit of 128 MiB held in memory";
  struct SizeCase {
    const char* rule;
    uint64_t call;
    uint64_t jump;
    int result;
  };
  // The limit of 128 MiB is 0x8000000, twice 0x4000000. In 64 bits, UINT64_MAX - 183 plus 184 is 0
  // and 185 plus UINT64_MAX - 183 is 1, so a check on the plain sum would let both pairs through.
  // The huge value is once the call size and once the jump size, so that neither can go unchecked
  // alone.
  const SizeCase cases[] = {
      {"one byte over the limit", 0x4000000, 0x4000001, 1},
      {"exactly the limit", 0x4000000, 0x4000000, 0},
      {"a sum that wraps to 0", UINT64_MAX - 183, 184, 1},
      {"a sum that wraps to 1", 185, UINT64_MAX - 183, 1},
  };
  for (const SizeCase& one : cases) {
    ArchiveParts parts = one_file(data, record, {data.size(), data.size(), one.call, one.jump});
    // Four packed streams of one zero byte each are enough, since the sizes are judged while the
    // header is read. One byte is too short for an LZMA stream, so the accepted case also shows
    // that opening decodes nothing.
    parts.packed_area = Bytes(4, 0);
    parts.header.pack_info =
        cat({{kPackInfo, 0x00, 0x04, kSize}, number(1), number(1), number(1), number(1), {kEnd}});
    const Outcome outcome = open_outcome(assemble(parts));
    EXPECT_EQ(outcome.result, one.result) << one.rule;
    if (one.result != 0) EXPECT_EQ(outcome.message, refused) << one.rule;
  }
}

// Decodes the archive's only folder, as extraction does.
Outcome decode_only_folder(const Bytes& image, Bytes* data) {
  TempFile file(image);
  // A failure to open and a failure to decode both end as result 1 with the recorded message, and
  // the caller's data is then left as it was.
  return run_recording([&] {
    test_support::OpenedArchive opened;
    if (test_support::open_read(file.path(), &opened) != 0) return 1;
    HeapPtr<uint8_t> out = test_support::decode_whole_folder(&opened, 0);
    if (!out) return 1;
    const uint64_t size = folder_unpack_size(&opened.archive.streams.folders[0]);
    // Copied here because the decoded buffer is freed when the lambda returns.
    data->assign(out.get(), out.get() + size);
    return 0;
  });
}

TEST(FolderGraph, CopyAndAFilterChainDecodeInOrder) {
  const Bytes data = test_support::text_bytes(3000, 7);
  Bytes decoded;
  // Copy of a packed stream that is the data itself.
  ArchiveParts stored = one_file(data, cat({{0x01}, kCopy}), {data.size()});
  // Copy changes nothing, so the packed area has to be the raw data, and the pack info must give
  // its length in place of the LZMA stream's.
  stored.packed_area = data;
  stored.header.pack_info = pack_info(0, data.size());
  ASSERT_EQ(decode_only_folder(assemble(stored), &decoded).result, 0) << last_error_text();
  EXPECT_EQ(decoded, data);
  // Copy fed by LZMA: the bind pair takes the LZMA coder's output.
  const Bytes record = cat({{0x02}, kCopy, lzma_coder_of(data), {0x00, 0x01}});
  // Both coders put out the full data size, as Copy's input and output must be equally long. The
  // packed area stays the LZMA stream from build_parts.
  ArchiveParts chained = one_file(data, record, {data.size(), data.size()});
  ASSERT_EQ(decode_only_folder(assemble(chained), &decoded).result, 0) << last_error_text();
  EXPECT_EQ(decoded, data);
}

TEST(FolderGraph, PackStreamCrcIsCheckedBeforeDecoding) {
  const Bytes data = text("checked");
  ArchiveParts parts = build_parts([&] {
    ArchiveSpec spec;
    spec.entries = {file("f", data)};
    return spec;
  }());
  // Flipping one bit gives a value that surely differs from the real CRC, and flipping it again
  // below restores it.
  const uint32_t wrong = crc_of(parts.packed_area) ^ 1;
  parts.header.pack_info = cat({{kPackInfo, 0x00, 0x01, kSize},
                                number(parts.packed_area.size()),
                                {kCRC, 0x01},
                                le32(wrong),
                                {kEnd}});
  Bytes decoded;
  EXPECT_EQ(decode_only_folder(assemble(parts), &decoded).message, "packed stream CRC mismatch");
  // The same header with the right CRC must decode, which shows that the CRC value alone caused
  // the refusal above.
  parts.header.pack_info = cat({{kPackInfo, 0x00, 0x01, kSize},
                                number(parts.packed_area.size()),
                                {kCRC, 0x01},
                                le32(wrong ^ 1),
                                {kEnd}});
  EXPECT_EQ(decode_only_folder(assemble(parts), &decoded).result, 0) << last_error_text();
}

TEST(FolderGraph, MethodsTheDecoderLacksAreNamed) {
  const Bytes data = text("x");
  struct MethodCase {
    Bytes coder;
    const char* message;
  };
  // The 0x04 and 0x02 in front are ID lengths, not part of the ID. A method without a known name
  // is reported by its ID in hex, so 0x7F, 0x01 becomes 7F01.
  const MethodCase cases[] = {
      {{0x04, 0x04, 0xF7, 0x11, 0x01}, "unsupported compression method ZStandard"},
      {{0x04, 0x04, 0xF7, 0x11, 0x02}, "unsupported compression method Brotli"},
      {{0x04, 0x04, 0xF7, 0x11, 0x04}, "unsupported compression method LZ4"},
      {{0x04, 0x04, 0xF7, 0x11, 0x05}, "unsupported compression method LZ5"},
      {{0x04, 0x04, 0xF7, 0x11, 0x06}, "unsupported compression method Lizard"},
      {{0x02, 0x7F, 0x01}, "unsupported compression method ID 7F01"},
  };
  for (const MethodCase& one : cases) {
    Bytes decoded;
    const Outcome outcome = decode_only_folder(
        assemble(one_file(data, cat({{0x01}, one.coder}), {data.size()})), &decoded);
    EXPECT_EQ(outcome.message, one.message);
  }
}

// xz writes .lzma files with an end marker when it does not record the size.
Bytes lzma_alone_with_end_marker(const Bytes& data, Bytes* props) {
  test_support::TempDir dir;
  const std::string input = dir / "in";
  test_support::write_file(input, data);
  EXPECT_TRUE(test_support::run_shell("xz --format=lzma -k -c '" + input + "' < /dev/null > '" +
                                      input + ".lzma' < '" + input + "'"));
  const Bytes alone = test_support::read_file(input + ".lzma");
  // A .lzma file starts with 13 bytes: five of properties, in the form a 7z LZMA coder stores
  // them, then eight for the unpacked size. The size is dropped because the callers pass their
  // own.
  props->assign(alone.begin(), alone.begin() + 5);
  return Bytes(alone.begin() + 13, alone.end());
}

TEST(LzmaEndMarker, AcceptedRightAfterTheLastByteOnly) {
  const Bytes data = test_support::text_bytes(20000, 3);
  Bytes props;
  const Bytes stream = lzma_alone_with_end_marker(data, &props);
  const test_support::Decoded whole = test_support::decode(1, props, stream, data.size());
  // The cases below change one thing each in this call, so their refusals mean something only once
  // the unchanged stream has decoded.
  ASSERT_EQ(whole.result, 0) << whole.message;
  EXPECT_EQ(whole.data, data);
  // The marker one byte early: the size says there is more to come.
  EXPECT_EQ(test_support::decode(1, props, stream, data.size() + 1).result, 1);
  // A byte after the marker, inside the packed size.
  Bytes longer = stream;
  longer.push_back(0);
  EXPECT_EQ(test_support::decode(1, props, longer, data.size()).result, 1);
  // The marker cut off.
  const Bytes cut(stream.begin(), stream.end() - 1);
  // One missing byte leaves all the data decodable but the end incomplete, so producing every
  // expected byte is not enough to be accepted.
  EXPECT_EQ(test_support::decode(1, props, cut, data.size()).result, 1);
}

}  // namespace
