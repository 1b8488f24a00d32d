// decode_lzma2 against an independent encoder: xz writes raw LZMA2 streams
// (many chunks, stored and compressed, every reset level) and the decoder
// must give the original bytes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode_lzma2_stream;
using test_support::Decoded;
using test_support::random_bytes;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::text_bytes;
using test_support::write_file;

// The raw LZMA2 stream xz makes of data with the given --lzma2 options.
Bytes xz_lzma2(const Bytes& data, const std::string& options) {
  TempDir dir;
  write_file(dir / "in", data);
  const std::string command =
      "xz --format=raw --lzma2=" + options + " -c '" + (dir / "in") + "' > '" + (dir / "out") + "'";
  EXPECT_TRUE(run_shell(command)) << command;
  return read_file(dir / "out");
}

// The smallest LZMA2 dictionary byte whose size holds dictionary bytes.
uint8_t dictionary_byte_for(uint64_t dictionary) {
  for (uint8_t b = 0; b <= 40; ++b) {
    if ((uint64_t{2u | (b & 1u)} << (b / 2 + 11)) >= dictionary) return b;
  }
  return 40;
}

struct Chunk {
  uint8_t control;
  uint64_t unpacked;
  uint64_t packed;  // data bytes after the header
};

// The chunk list of a well-formed stream, end marker excluded.
std::vector<Chunk> chunks_of(const Bytes& stream) {
  std::vector<Chunk> out;
  size_t p = 0;
  while (p < stream.size() && stream[p] != 0) {
    const uint8_t c = stream[p];
    if (c <= 2) {
      const uint64_t size = (uint64_t{stream[p + 1]} << 8 | stream[p + 2]) + 1;
      out.push_back({c, size, size});
      p += 3 + size;
    } else {
      const uint64_t unpacked =
          (uint64_t{c & 0x1Fu} << 16 | uint64_t{stream[p + 1]} << 8 | stream[p + 2]) + 1;
      const uint64_t packed = (uint64_t{stream[p + 3]} << 8 | stream[p + 4]) + 1;
      out.push_back({c, unpacked, packed});
      p += 5 + (c >= 0xC0 ? 1 : 0) + packed;
    }
  }
  return out;
}

bool has_chunk(const std::vector<Chunk>& chunks, uint8_t low, uint8_t high) {
  for (const Chunk& chunk : chunks) {
    if (chunk.control >= low && chunk.control <= high) return true;
  }
  return false;
}

// Compressible and incompressible blocks in turn, so that the encoder
// alternates LZMA chunks and stored chunks.
Bytes mixed_data(size_t blocks, size_t text_block, size_t random_block, uint32_t seed) {
  Bytes out;
  for (size_t i = 0; i < blocks; ++i) {
    out = concat(
        out, i % 2 == 0 ? text_bytes(text_block, seed + i) : random_bytes(random_block, seed + i));
  }
  return out;
}

void expect_decodes(const Bytes& data, const Bytes& stream, uint64_t dictionary) {
  const Decoded decoded = decode_lzma2_stream(dictionary_byte_for(dictionary), stream, data.size());
  ASSERT_EQ(decoded.result, 0) << decoded.message;
  ASSERT_EQ(decoded.data.size(), data.size());
  EXPECT_TRUE(decoded.data == data);
}

struct XzCase {
  const char* label;
  std::string options;
  uint64_t dictionary;
};

void PrintTo(const XzCase& c, std::ostream* out) { *out << c.options; }

class Lzma2FromXz : public ::testing::TestWithParam<XzCase> {};

const Bytes& shared_mixed() {
  static const Bytes data = concat(mixed_data(9, 120000, 90000, 50), text_bytes(30000, 3));
  return data;
}

TEST_P(Lzma2FromXz, DecodesToTheOriginalBytes) {
  const Bytes& data = shared_mixed();
  const Bytes stream = xz_lzma2(data, GetParam().options);
  const std::vector<Chunk> chunks = chunks_of(stream);
  ASSERT_TRUE(has_chunk(chunks, 0x01, 0x02)) << "no stored chunk";
  ASSERT_TRUE(has_chunk(chunks, 0x80, 0xFF)) << "no LZMA chunk";
  expect_decodes(data, stream, GetParam().dictionary);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Lzma2FromXz,
    ::testing::Values(
        // The presets: match finders, modes and lengths differ.
        XzCase{"preset_0", "preset=0", 256 << 10}, XzCase{"preset_1", "preset=1", 1 << 20},
        XzCase{"preset_2", "preset=2", 2 << 20}, XzCase{"preset_3", "preset=3", 4 << 20},
        XzCase{"preset_4", "preset=4", 4 << 20}, XzCase{"preset_5", "preset=5", 8 << 20},
        XzCase{"preset_6", "preset=6", 8 << 20}, XzCase{"preset_7", "preset=7", 16 << 20},
        XzCase{"preset_8", "preset=8", 32 << 20}, XzCase{"preset_9", "preset=9", 64 << 20},
        XzCase{"preset_6_extreme", "preset=6e", 8 << 20},
        // Literal and position settings: the decoder's position count must
        // include the stored bytes for lp and pb to line up.
        XzCase{"lc4_lp0", "dict=64KiB,lc=4,lp=0", 64 << 10},
        XzCase{"lc0_lp4", "dict=64KiB,lc=0,lp=4", 64 << 10},
        XzCase{"lc1_lp3_pb0", "dict=64KiB,lc=1,lp=3,pb=0", 64 << 10},
        XzCase{"lc0_lp0_pb4", "dict=64KiB,lc=0,lp=0,pb=4", 64 << 10},
        XzCase{"lc2_lp2_pb3", "dict=64KiB,lc=2,lp=2,pb=3", 64 << 10},
        // Smallest dictionaries, much shorter than the data.
        XzCase{"dict_4k", "dict=4KiB", 4 << 10}, XzCase{"dict_6k", "dict=6KiB", 6 << 10},
        XzCase{"dict_64k_fast", "dict=64KiB,mode=fast,mf=hc4", 64 << 10}),
    [](const ::testing::TestParamInfo<XzCase>& info) { return std::string(info.param.label); });

TEST(CodecLzma2Xz, SeveralMiBWithA64KiBDictionaryAndAlternatingChunks) {
  const Bytes data = mixed_data(24, 256 << 10, 160 << 10, 70);  // about 5 MiB
  const Bytes stream = xz_lzma2(data, "dict=64KiB");
  const std::vector<Chunk> chunks = chunks_of(stream);
  int switches = 0;
  for (size_t i = 1; i < chunks.size(); ++i) {
    if ((chunks[i].control <= 2) != (chunks[i - 1].control <= 2)) ++switches;
  }
  EXPECT_GE(switches, 10);
  EXPECT_TRUE(has_chunk(chunks, 0x80, 0x9F)) << "no chunk keeping its state";
  EXPECT_TRUE(has_chunk(chunks, 0xA0, 0xDF)) << "no chunk resetting its state";
  expect_decodes(data, stream, 64 << 10);
}

TEST(CodecLzma2Xz, EmptyInput) {
  const Bytes stream = xz_lzma2({}, "dict=4KiB");
  ASSERT_EQ(stream, Bytes{0x00});
  expect_decodes({}, stream, 4096);
}

TEST(CodecLzma2Xz, LzmaChunkRefersBackIntoStoredBytesAcrossTheRing) {
  // Find where xz ends its first (stored) chunk of random data, then make
  // data that repeats bytes from just before that point.
  const Bytes noise = random_bytes(200000, 80);
  const std::vector<Chunk> first = chunks_of(xz_lzma2(noise, "dict=4KiB"));
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first[0].control, 0x01);
  const size_t stored = first[0].unpacked;  // xz's choice, about 60,000 bytes
  ASSERT_GT(stored, 4096u);                 // more than the whole dictionary ring
  Bytes data(noise.begin(), noise.begin() + static_cast<long>(stored));
  const Bytes tail(noise.begin() + static_cast<long>(stored - 3000),
                   noise.begin() + static_cast<long>(stored));
  for (int i = 0; i < 10; ++i) data = concat(data, tail);

  const Bytes stream = xz_lzma2(data, "dict=4KiB");
  const std::vector<Chunk> chunks = chunks_of(stream);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].control, 0x01);
  EXPECT_EQ(chunks[0].unpacked, stored);
  // New properties, dictionary kept, and far too small to hold the bytes
  // itself: it must copy from the stored chunk.
  EXPECT_GE(chunks[1].control, 0xC0);
  EXPECT_LT(chunks[1].control, 0xE0);
  EXPECT_LT(chunks[1].packed, 500u);
  expect_decodes(data, stream, 4096);
}

// Streams joined after removing the end marker of all but the last: later
// streams begin with a dictionary reset (0x01 or 0xE0) and may bring other
// literal settings, so the decoder is set up again in the middle.
TEST(CodecLzma2Xz, JoinedStreamsResetTheDictionaryInTheMiddle) {
  // Lengths that are not multiples of 16, so that a position count not
  // restarted at a reset puts lp and pb out of step.
  const Bytes part1 = text_bytes(300001, 90);
  const Bytes part2 = concat(random_bytes(70000, 91), text_bytes(50003, 92));
  const Bytes part3 = mixed_data(5, 60000, 70000, 93);
  Bytes s1 = xz_lzma2(part1, "dict=64KiB,lc=0,lp=4,pb=4");
  Bytes s2 = xz_lzma2(part2, "dict=64KiB");
  const Bytes s3 = xz_lzma2(part3, "dict=64KiB,lc=4,lp=0,pb=0");
  ASSERT_EQ(s2[0], 0x01);  // random data first: a stored chunk resets
  s1.pop_back();
  s2.pop_back();
  const Bytes stream = concat(concat(s1, s2), s3);
  expect_decodes(concat(concat(part1, part2), part3), stream, 64 << 10);
}

// The first stored chunk of xz for random data, and how long it is.
size_t first_stored_chunk_length(const Bytes& noise, const std::string& options) {
  const std::vector<Chunk> chunks = chunks_of(xz_lzma2(noise, options));
  EXPECT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.empty() ? 0 : chunks[0].control, 0x01);
  return chunks.empty() ? 0 : chunks[0].unpacked;
}

TEST(CodecLzma2Xz, ReferenceBeyondTheDictionaryAfterStoredBytesIsRefused) {
  // Stored bytes fill far more than a 4 KiB dictionary; the LZMA chunk after
  // them copies from 40,000 bytes back, which only the encoder's 64 KiB
  // dictionary holds. With 4 KiB that is a data error, not a read outside
  // the ring.
  const Bytes noise = random_bytes(200000, 81);
  const size_t stored = first_stored_chunk_length(noise, "dict=64KiB");
  ASSERT_GT(stored, 41000u);
  Bytes data(noise.begin(), noise.begin() + static_cast<long>(stored));
  data = concat(data, Bytes(noise.begin() + static_cast<long>(stored - 40000),
                            noise.begin() + static_cast<long>(stored - 37000)));
  const Bytes stream = xz_lzma2(data, "dict=64KiB");
  const std::vector<Chunk> chunks = chunks_of(stream);
  ASSERT_EQ(chunks.size(), 2u);
  ASSERT_EQ(chunks[0].control, 0x01);
  ASSERT_LT(chunks[1].packed, 200u);
  expect_decodes(data, stream, 64 << 10);
  const Decoded decoded = decode_lzma2_stream(dictionary_byte_for(4096), stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message.rfind("LZMA2 chunk 0xc0 failed: data error ", 0), 0u)
      << decoded.message;
}

// A chunk of 0x80 to 0x9F keeps probabilities, repeat distances and state
// even after a stored chunk has reset the dictionary in between. xz never
// writes that, so the stream is put together from an xz stream whose second
// chunk keeps its state and whose bytes never match anything before it
// (another alphabet), with a stored chunk placed between the two chunks that
// leaves the literal contexts as the encoder had them.
TEST(CodecLzma2Xz, StateKeepingChunkAfterStoredDictionaryResetKeepsTheState) {
  // The text switches to another alphabet where xz ends its first chunk. A
  // byte seen nowhere else ends that chunk, so its last symbol is a literal:
  // the next chunk then starts without a match context reaching back past
  // the reset. Changing that byte may move xz's chunk end, so the cut is
  // moved after it until both agree.
  const Bytes text = text_bytes(3 << 20, 96);  // lower case, blank, line feed
  Bytes upper = text_bytes(200000, 97);
  for (uint8_t& byte : upper) byte = byte == ' ' ? '_' : byte == '\n' ? '.' : byte - 0x20;
  size_t cut = chunks_of(xz_lzma2(text, "dict=4MiB"))[0].unpacked;
  Bytes lower, stream;
  std::vector<Chunk> chunks;
  for (int attempt = 0; attempt < 8; ++attempt) {
    lower.assign(text.begin(), text.begin() + static_cast<long>(cut));
    lower.back() = '~';
    stream = xz_lzma2(concat(lower, upper), "dict=4MiB");
    chunks = chunks_of(stream);
    if (chunks[0].unpacked == cut) break;
    cut = chunks[0].unpacked;
  }
  ASSERT_GE(chunks.size(), 2u);
  ASSERT_GE(chunks[0].control, 0xE0);
  ASSERT_EQ(chunks[0].unpacked, lower.size());
  ASSERT_GE(chunks[1].control, 0x80);
  ASSERT_LT(chunks[1].control, 0xA0);

  // Stored bytes that leave the position the same mod 4 (pb 2) and end in
  // a byte with the same top three bits as the first chunk's last (lc 3).
  const Bytes reset_bytes(4 + lower.size() % 4, 'x');  // 'x' and '~': 011xxxxx
  const size_t first_chunk_bytes = 6 + chunks[0].packed;
  Bytes joined(stream.begin(), stream.begin() + static_cast<long>(first_chunk_bytes));
  joined = concat(joined, Bytes{0x01, 0x00, static_cast<uint8_t>(reset_bytes.size() - 1)});
  joined = concat(joined, reset_bytes);
  joined =
      concat(joined, Bytes(stream.begin() + static_cast<long>(first_chunk_bytes), stream.end()));
  expect_decodes(concat(concat(lower, reset_bytes), upper), joined, 4 << 20);
}

// xz writes later stored chunks as 0x02 (dictionary kept) and lets the
// next LZMA chunk copy from before them; as 0x01 the same chunk resets the
// dictionary, and such a copy reaches back past the reset.
TEST(CodecLzma2Xz, OnlyControl01ResetsTheDictionaryOfAnExistingDecoder) {
  const Bytes data = mixed_data(6, 120000, 90000, 60);
  const Bytes stream = xz_lzma2(data, "dict=1MiB");
  const std::vector<Chunk> chunks = chunks_of(stream);
  size_t offset = 0;
  size_t stored_at = 0;
  for (size_t i = 0; i + 1 < chunks.size() && stored_at == 0; ++i) {
    const size_t header = chunks[i].control <= 2 ? 3 : chunks[i].control >= 0xC0 ? 6 : 5;
    if (i > 0 && chunks[i].control == 0x02 && chunks[i + 1].control >= 0x80) stored_at = offset;
    offset += header + chunks[i].packed;
  }
  ASSERT_NE(stored_at, 0u) << "no stored chunk between LZMA chunks";
  expect_decodes(data, stream, 1 << 20);
  Bytes reset = stream;
  reset[stored_at] = 0x01;
  const Decoded decoded = decode_lzma2_stream(dictionary_byte_for(1 << 20), reset, data.size());
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message.rfind("LZMA2 chunk 0x", 0), 0u) << decoded.message;
  EXPECT_NE(decoded.message.find(" data error "), std::string::npos) << decoded.message;
}

TEST(CodecLzma2Xz, DictionaryByteSmallerThanTheEncodersFailsOnLongReferences) {
  // Data that repeats at a distance of 40 KiB needs the 64 KiB dictionary.
  const Bytes block = random_bytes(40000, 95);
  const Bytes data = concat(concat(block, block), block);
  const Bytes stream = xz_lzma2(data, "dict=64KiB");
  const Decoded decoded = decode_lzma2_stream(dictionary_byte_for(4096), stream, data.size());
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message.rfind("LZMA2 chunk 0x", 0), 0u) << decoded.message;
}

}  // namespace
