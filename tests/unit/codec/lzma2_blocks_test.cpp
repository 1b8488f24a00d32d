// a's LZMA2 blocks: the same stream from any number of threads, every block
// starting from nothing at a multiple of the block size, chunks within the
// format's limits, stored where LZMA does not pay; read back by the
// program's own decoder and by xz.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/lzma2_block.h"
#include "codec/lzma2_compress.h"
#include "unit/support/lzma2_blocks.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode_lzma2_stream;
using test_support::EncodedBlocks;
using test_support::Decoded;
using test_support::random_bytes;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::text_bytes;
using test_support::write_file;

struct Chunk {
  uint8_t control;
  uint64_t start;  // its first byte's place in the data
  uint64_t unpacked;
  uint64_t packed;
};

// Walks the chunk headers; the end byte must come last.
std::vector<Chunk> chunks_of(const Bytes& stream) {
  std::vector<Chunk> out;
  size_t p = 0;
  uint64_t start = 0;
  while (p < stream.size() && stream[p] != 0) {
    const uint8_t c = stream[p];
    Chunk chunk{c, start, 0, 0};
    if (c <= 2) {
      chunk.unpacked = chunk.packed = (uint64_t{stream[p + 1]} << 8 | stream[p + 2]) + 1;
      p += 3 + chunk.packed;
    } else {
      chunk.unpacked =
          (uint64_t{c & 0x1Fu} << 16 | uint64_t{stream[p + 1]} << 8 | stream[p + 2]) + 1;
      chunk.packed = (uint64_t{stream[p + 3]} << 8 | stream[p + 4]) + 1;
      p += 5 + (c >= 0xC0 ? 1 : 0) + chunk.packed;
    }
    start += chunk.unpacked;
    out.push_back(chunk);
  }
  EXPECT_EQ(p + 1, stream.size()) << "the end byte is not the last byte";
  return out;
}

// Zeros with islands of text and noise: several blocks that still encode in
// a moment.
Bytes sparse_data(uint64_t size, uint32_t seed) {
  Bytes out(size, 0);
  for (uint64_t at = 1000, i = 0; at + 8192 < size; at += 300000, ++i) {
    const Bytes island = i % 2 == 0 ? text_bytes(6000, seed + i) : random_bytes(3000, seed + i);
    std::copy(island.begin(), island.end(), out.begin() + static_cast<long>(at));
  }
  return out;
}

constexpr uint64_t kMiB = 1u << 20;
constexpr uint64_t kBlock = 16 * kMiB;  // 4 dictionaries of 4 MiB

// Every chunk within the limits, a reset of everything exactly at each
// multiple of the block size and nowhere else, new properties before the
// first LZMA chunk of each block.
void expect_block_layout(const std::vector<Chunk>& chunks, uint64_t block) {
  bool properties_due = true;
  for (const Chunk& chunk : chunks) {
    const bool block_start = chunk.start % block == 0;
    EXPECT_LE(chunk.unpacked, chunk.control <= 2 ? 65536u : kLzma2ChunkUnpackedMax);
    EXPECT_LE(chunk.packed, kLzma2ChunkPackedMax);
    if (block_start) properties_due = true;
    if (chunk.control <= 2) {
      EXPECT_EQ(chunk.control == 1, block_start) << "stored chunk at " << chunk.start;
      continue;
    }
    const uint8_t reset = (chunk.control >> 5) & 3;
    EXPECT_EQ(reset == 3, block_start) << "LZMA chunk at " << chunk.start;
    EXPECT_EQ(reset >= 2, properties_due) << "LZMA chunk at " << chunk.start;
    properties_due = false;
  }
}

void expect_decodes(const Bytes& data, const EncodedBlocks& encoded) {
  const Decoded decoded = decode_lzma2_stream(encoded.dictionary_byte, encoded.stream, data.size());
  ASSERT_EQ(decoded.result, 0) << decoded.message;
  EXPECT_TRUE(decoded.data == data);
}

struct BlockCase {
  const char* label;
  Bytes (*make)();
  bool stored_only;  // incompressible: no LZMA chunk pays; else some do
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.label; }

class Lzma2Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Lzma2Blocks, SameStreamFromAnyThreadCountReadBack) {
  const Bytes data = GetParam().make();
  const EncodedBlocks one = test_support::encode_lzma2_blocks(data, 1);
  ASSERT_EQ(one.result, 0);
  for (const uint64_t threads : {2u, 8u}) {
    const EncodedBlocks many = test_support::encode_lzma2_blocks(data, threads);
    ASSERT_EQ(many.result, 0);
    EXPECT_TRUE(many.stream == one.stream) << threads << " threads";
  }
  const std::vector<Chunk> chunks = chunks_of(one.stream);
  expect_block_layout(chunks, lzma2_block_size(data.size()));
  size_t stored = 0;
  for (const Chunk& chunk : chunks) stored += chunk.control <= 2 ? 1 : 0;
  if (GetParam().stored_only) EXPECT_EQ(stored, chunks.size());
  if (!GetParam().stored_only && !data.empty()) EXPECT_LT(stored, chunks.size());
  expect_decodes(data, one);
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Lzma2Blocks,
    ::testing::Values(
        BlockCase{"empty", [] { return Bytes{}; }, false},
        BlockCase{"one_byte", [] { return Bytes{'x'}; }, true},
        BlockCase{"small_text", [] { return text_bytes(100000, 4); }, false},
        BlockCase{"incompressible", [] { return random_bytes(300000, 5); }, true},
        BlockCase{"exactly_one_block", [] { return sparse_data(kBlock, 6); }, false},
        BlockCase{"one_block_and_one_byte", [] { return sparse_data(kBlock + 1, 7); }, false},
        BlockCase{"three_blocks_and_some", [] { return sparse_data(3 * kBlock + 4321, 8); },
                  false}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

TEST(CodecLzma2Blocks, BlockIsFourDictionaries) {
  EXPECT_EQ(lzma2_block_size(kBlock + 1), kBlock);
  EXPECT_EQ(lzma2_block_size(100000), 4u * 128 * 1024);  // the smallest 2^n or 3*2^n over it
  EXPECT_EQ(lzma2_dictionary_byte(4 * kMiB), 20);
  EXPECT_EQ(lzma2_dictionary_byte(3 << 20), 19);
  EXPECT_EQ(lzma2_dictionary_byte(4096), 0);
}

TEST(CodecLzma2Blocks, StoredAndLzmaChunksInTurnAcrossBlocks) {
  Bytes data;
  for (uint32_t i = 0; data.size() < kBlock + 3 * kMiB; ++i)
    data = concat(data, i % 2 == 0 ? Bytes(900000, static_cast<uint8_t>(i)) : random_bytes(200000, i));
  // The second block starts in noise: stored first, then new properties.
  const EncodedBlocks encoded = test_support::encode_lzma2_blocks(data, 4);
  ASSERT_EQ(encoded.result, 0);
  const std::vector<Chunk> chunks = chunks_of(encoded.stream);
  expect_block_layout(chunks, kBlock);
  expect_decodes(data, encoded);
}

// xz reads the stream as raw LZMA2 with the same dictionary.
TEST(CodecLzma2Blocks, XzDecodesTheBlocks) {
  const Bytes data = concat(sparse_data(kBlock + 70000, 9), random_bytes(100000, 10));
  const EncodedBlocks encoded = test_support::encode_lzma2_blocks(data, 2);
  ASSERT_EQ(encoded.result, 0);
  TempDir dir;
  write_file(dir / "stream", encoded.stream);
  const std::string command = "xz -d --format=raw --lzma2=dict=4MiB -c '" + (dir / "stream") +
                              "' > '" + (dir / "out") + "'";
  ASSERT_TRUE(run_shell(command)) << command;
  EXPECT_TRUE(read_file(dir / "out") == data);
}

}  // namespace
