// LZMA2 blocks decoded at once: the same bytes, the same failure and the
// same bytes before it as the stream decoded alone, for a's blocks, 7zz's
// multi-threaded blocks, a stream without resets and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/coder_node.h"
#include "codec/crc32.h"
#include "codec/crc32_combine.h"
#include "codec/lzma2_compress.h"
#include "codec/lzma2_decoder.h"
#include "ground/last_error.h"
#include "unit/support/lzma2_blocks.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::random_bytes;
using test_support::seven_zip_archive_of;
using test_support::text_bytes;

constexpr uint64_t kMiB = 1u << 20;

struct Stream {
  Bytes packed;
  uint8_t dictionary_byte;
  uint64_t size;
  Bytes data;  // what it decodes to, when whole
};

// a -m0=lzma2's stream: blocks of 16 MiB, mostly zeros to code quickly.
Stream tarnel_stream(uint64_t size) {
  Stream out{{}, 0, size, Bytes(size, 0)};
  for (uint64_t at = 1000, i = 0; at + 8192 < size; at += 300000, ++i) {
    const Bytes island = i % 2 == 0 ? text_bytes(6000, 7 + i) : random_bytes(3000, 7 + i);
    std::copy(island.begin(), island.end(), out.data.begin() + static_cast<long>(at));
  }
  const test_support::EncodedBlocks encoded = test_support::encode_lzma2_blocks(out.data, 4);
  EXPECT_EQ(encoded.result, 0);
  out.dictionary_byte = encoded.dictionary_byte;
  out.packed = encoded.stream;
  return out;
}

// Where the chunks of a stream at data[from] end (past its end byte), and
// their unpacked size.
uint64_t walk_chunks(const Bytes& data, uint64_t from, uint64_t* unpacked) {
  uint64_t p = from;
  *unpacked = 0;
  while (data[p] != 0) {
    const uint8_t c = data[p];
    if (c <= 2) {
      const uint64_t size = (uint64_t{data[p + 1]} << 8 | data[p + 2]) + 1;
      *unpacked += size;
      p += 3 + size;
    } else {
      *unpacked += (uint64_t{c & 0x1Fu} << 16 | uint64_t{data[p + 1]} << 8 | data[p + 2]) + 1;
      p += 5 + (c >= 0xC0 ? 1 : 0) + (uint64_t{data[p + 3]} << 8 | data[p + 4]) + 1;
    }
  }
  return p + 1;
}

// 7zz's multi-threaded writer: the one packed stream of its archive, which
// follows the 32-byte start header.
Stream seven_zip_stream(const std::string& options, uint64_t size) {
  Stream out{{}, 0, 0, text_bytes(size, 11)};
  const Bytes archive = seven_zip_archive_of({{"a.txt", out.data}}, options);
  if (archive.size() < 64) return out;
  const uint64_t end = walk_chunks(archive, 32, &out.size);
  out.packed.assign(archive.begin() + 32, archive.begin() + static_cast<long>(end));
  out.dictionary_byte = 18;  // 1 MiB: at least what 7zz was given
  return out;
}

struct Outcome {
  int result;
  Bytes data;  // the pulls that succeeded
  std::string message;
  size_t largest = 0;  // piece handed out
  uint64_t wrong_crcs = 0;  // pieces lent with a CRC not theirs
};

enum class Taking { pulled, lent };

// Pulls the stream in pieces of a file's size, or has it lent as x does
// (as much as it holds, else pulled into a piece of 256 KiB).
Outcome decode_in_pieces(const Stream& stream, uint64_t threads, Taking taking = Taking::pulled) {
  NodePtr input = memory_node(stream.packed.data(), stream.packed.size());
  NodePtr node = lzma2_node(stream.dictionary_byte, stream.size, input.get(), nullptr, threads);
  Outcome out{node ? 0 : 1, {}, {}};
  Bytes piece(0x40000);
  for (uint64_t left = stream.size; node && left > 0;) {
    size_t got = 0;
    const uint8_t* data = piece.data();
    if (taking == Taking::lent) {
      LentCrc crc{};
      out.result = node_lend(node.get(), piece.data(), piece.size(), left, &data, &got, &crc);
      if (crc.known && crc.value != crc32_compute(data, got)) ++out.wrong_crcs;
    } else {
      out.result = node_pull(node.get(), piece.data(), left < 100003 ? left : 100003, &got);
    }
    if (out.result != 0 || got == 0) break;
    out.data.insert(out.data.end(), data, data + got);
    out.largest = std::max(out.largest, got);
    left -= got;
  }
  if (out.result == 0 && out.data.size() == stream.size) {
    size_t got = 0;
    out.result = node_pull(node.get(), piece.data(), piece.size(), &got);
    if (got != 0) out.result = 2;
  }
  if (out.result != 0) out.message = last_error_text();
  return out;
}

// Returns the largest piece lent.
size_t expect_same_as_alone(const Stream& stream, bool whole) {
  size_t largest = 0;
  // What one decoder hands out before a failure depends on the pieces asked for.
  for (const Taking taking : {Taking::pulled, Taking::lent}) {
    SCOPED_TRACE(taking == Taking::lent ? "lent" : "pulled");
    const Outcome alone = decode_in_pieces(stream, 1, taking);
    const Outcome at_once = decode_in_pieces(stream, 4, taking);
    EXPECT_EQ(at_once.result, alone.result);
    EXPECT_EQ(at_once.wrong_crcs, 0u);
    EXPECT_EQ(at_once.message, alone.message);
    EXPECT_EQ(at_once.data.size(), alone.data.size());
    EXPECT_TRUE(at_once.data == alone.data);
    if (taking == Taking::lent) largest = at_once.largest;
    if (whole) {
      EXPECT_EQ(alone.result, 0) << alone.message;
      EXPECT_TRUE(alone.data == stream.data);
    } else {
      EXPECT_TRUE(alone.result != 0 || alone.data != stream.data);
    }
  }
  return largest;
}

// The first chunk of the stream's second block.
uint64_t second_block(const Bytes& packed) {
  uint64_t p = 0;
  for (bool first = true; packed[p] != 0; first = false) {
    const uint8_t c = packed[p];
    if (!first && (c == 0x01 || c >= 0xE0)) return p;
    p += c <= 2 ? 3 + (uint64_t{packed[p + 1]} << 8 | packed[p + 2]) + 1
                : 5 + (c >= 0xC0 ? 1 : 0) + (uint64_t{packed[p + 3]} << 8 | packed[p + 4]) + 1;
  }
  ADD_FAILURE() << "a stream of one block";
  return 0;
}

TEST(CodecLzma2Parallel, BlocksOfBothWritersAndAStreamWithoutResets) {
  // Blocks of 16 MiB are lent whole, never past a block's end.
  EXPECT_EQ(expect_same_as_alone(tarnel_stream(40 * kMiB + 12345), true), 16 * kMiB);
  expect_same_as_alone(seven_zip_stream("-m0=lzma2:d=256k -mmt=4", 5 * kMiB), true);
  // 7zz one-threaded: one block, no reset after the first chunk.
  expect_same_as_alone(seven_zip_stream("-m0=lzma2:d=1m", 3 * kMiB), true);
}

struct Damage {
  const char* what;
  int64_t offset;  // from the second block's first chunk
  uint8_t value;   // xored in; 0: the stream cut there
};

TEST(CodecLzma2Parallel, DamagedStreamFailsAsAlone) {
  const Stream tarnel = tarnel_stream(40 * kMiB);
  const Stream seven = seven_zip_stream("-m0=lzma2:d=256k -mmt=4", 5 * kMiB);
  const Damage damages[] = {
      {"LZMA data in the middle of the second block", 30000, 0x55},
      {"a control byte that is none", 0, 0xFF ^ 0x10},
      {"a reset chunk's sizes", 2, 0x7F},
      {"the stream cut inside the second block", 40000, 0},
      {"LZMA data of the first block", -20000, 0x55},
  };
  for (const Stream* original : {&tarnel, &seven}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what);
      Stream damaged = *original;
      const uint64_t at = second_block(damaged.packed) + damage.offset;
      if (damage.value == 0) {
        damaged.packed.resize(at);
      } else {
        damaged.packed[at] ^= damage.value;
      }
      expect_same_as_alone(damaged, false);
    }
  }
}

// The CRC of each file as x takes it: lent up to the file's end, the CRC
// lent with a piece where known, else hashed. Returns how many bytes came
// with their CRC.
uint64_t expect_file_crcs(const Stream& stream, const std::vector<uint64_t>& sizes,
                          uint64_t threads) {
  NodePtr input = memory_node(stream.packed.data(), stream.packed.size());
  NodePtr node = lzma2_node(stream.dictionary_byte, stream.size, input.get(), nullptr, threads);
  EXPECT_TRUE(node);
  Bytes piece(0x40000);
  uint64_t at = 0;
  uint64_t carried = 0;
  for (const uint64_t size : sizes) {
    uint32_t crc = 0;
    for (uint64_t left = size; node && left > 0;) {
      size_t got = 0;
      const uint8_t* data = nullptr;
      LentCrc lent{};
      EXPECT_EQ(node_lend(node.get(), piece.data(), piece.size(), left, &data, &got, &lent), 0);
      if (got == 0) break;
      crc = crc32_combine(crc, lent.known ? lent.value : crc32_compute(data, got), got);
      if (lent.known) carried += got;
      left -= got;
    }
    EXPECT_EQ(crc, crc32_compute(stream.data.data() + at, size)) << "file at " << at;
    at += size;
  }
  EXPECT_EQ(at, stream.size);
  return carried;
}

TEST(CodecLzma2Parallel, FileCrcsFromTheJobsWhereverFilesAndBlocksMeet) {
  const Stream stream = tarnel_stream(40 * kMiB + 12345);  // blocks end at 16 and 32 MiB
  const uint64_t block = 16 * kMiB;
  const std::vector<std::vector<uint64_t>> layouts = {
      // several files in a block, one ending at its end, tiny ones after it
      {5, block - 8, 3, 1, 99999, block - 100017, 17, stream.size - 2 * block},
      // a file over three blocks
      {100000, 35 * kMiB, stream.size - 35 * kMiB - 100000},
      // odd sizes, none at a mark
      {3 * kMiB + 16385, 7 * kMiB - 1, 11 * kMiB + 7, stream.size - 21 * kMiB - 16391},
      {stream.size},
  };
  for (const std::vector<uint64_t>& sizes : layouts) {
    SCOPED_TRACE(sizes.size());
    EXPECT_EQ(expect_file_crcs(stream, sizes, 1), 0u);
    EXPECT_EQ(expect_file_crcs(stream, sizes, 4), stream.size);
  }
}

}  // namespace
