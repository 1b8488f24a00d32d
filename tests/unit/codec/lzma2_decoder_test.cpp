// The LZMA2 node (method 2): hand-made chunk streams for
// each rule of the chunk walk, and real streams from an independent encoder
// (xz, raw LZMA2) with every chunk type, preset and literal setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/lzma_sdk.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode_lzma2_stream;
using test_support::Decoded;
using test_support::from_hex;
using test_support::lzma_stream;
using test_support::random_bytes;
using test_support::text_bytes;

// ---- Building chunks by hand.

Bytes stored_chunk(uint8_t control, const Bytes& data) {
  const size_t field = data.size() - 1;
  return concat(Bytes{control, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)},
                data);
}

// control is the base (0x80, 0xA0, 0xC0, 0xE0); the top bits of the
// unpacked size are added to it. properties < 0: none written.
Bytes lzma_chunk(uint8_t control, uint32_t unpacked, const Bytes& body, int properties = -1) {
  const uint32_t u = unpacked - 1;
  const size_t p = body.size() - 1;
  Bytes out{static_cast<uint8_t>(control | ((u >> 16) & 0x1F)), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  if (properties >= 0) out.push_back(static_cast<uint8_t>(properties));
  return concat(out, body);
}

const Bytes kEnd = {0x00};

// A raw LZMA1 stream with chosen literal settings, straight from the SDK.
Bytes sdk_lzma(const Bytes& data, int lc, int lp, int pb) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1 << 16;
  props.lc = lc;
  props.lp = lp;
  props.pb = pb;
  props.numThreads = 1;
  Bytes out(data.size() + data.size() / 8 + 0x10000);
  SizeT out_length = out.size();
  Byte header[5];
  SizeT header_size = 5;
  const SRes result = LzmaEncode(out.data(), &out_length, data.data(), data.size(), &props, header,
                                 &header_size, 0, nullptr, sdk_allocator(), sdk_allocator());
  EXPECT_EQ(result, SZ_OK);
  EXPECT_EQ(header[0], (pb * 5 + lp) * 9 + lc);
  out.resize(out_length);
  return out;
}

// A text whose LZMA1 stream is a valid chunk body (unpacked at most 2 MiB,
// packed at most 64 KiB) for the defaults lc 3, lp 0, pb 2 (properties 0x5D).
const Bytes& chunk_text() {
  static const Bytes text = text_bytes(3000, 21);
  return text;
}
const Bytes& chunk_body() {
  static const Bytes body = lzma_stream(chunk_text());
  return body;
}
uint32_t chunk_size() { return static_cast<uint32_t>(chunk_text().size()); }

// Stored bytes after which a fresh encoder's stream decodes unchanged: a
// length that is a multiple of 4 (pb 2) and a last byte below 0x20 (lc 3),
// so the literal contexts of decoder and encoder agree.
const Bytes kStoredPrefix = {'a', 'b', 'c', '\n'};

// ---- The table of hand-made streams.

struct ChunkCase {
  std::string label;
  uint8_t dictionary_byte;
  Bytes packed;
  uint64_t unpacked_size;
  Bytes expected;       // when message is empty
  std::string message;  // the failure, exactly
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.label; }

ChunkCase ok(std::string label, uint8_t dictionary_byte, Bytes packed, Bytes expected) {
  const uint64_t size = expected.size();
  return {std::move(label), dictionary_byte, std::move(packed), size, std::move(expected), ""};
}

ChunkCase bad(std::string label, uint8_t dictionary_byte, Bytes packed, uint64_t unpacked_size,
              std::string message) {
  return {std::move(label),  dictionary_byte, std::move(packed), unpacked_size, {},
          std::move(message)};
}

std::string chunk_failure(const char* control, size_t in, size_t packed, size_t out,
                          size_t unpacked, const char* words) {
  char text[200];
  snprintf(text, sizeof(text), "LZMA2 chunk 0x%s failed: %s (in=%zu/%zu out=%zu/%zu)", control,
           words, in, packed, out, unpacked);
  return text;
}

std::vector<ChunkCase> chunk_cases() {
  const Bytes abc = from_hex("01 00 02 41 42 43 00");
  const Bytes abc_no_reset = from_hex("02 00 02 41 42 43 00");
  const Bytes ABC = {'A', 'B', 'C'};
  const Bytes& text = chunk_text();
  const Bytes& body = chunk_body();
  const uint32_t n = chunk_size();
  const Bytes stored = stored_chunk(0x01, kStoredPrefix);
  const Bytes lc4_lp4_body = sdk_lzma(text, 4, 4, 0);
  const Bytes full_stored = random_bytes(65536, 22);
  Bytes damaged = body;
  damaged[0] = 0x01;  // a range coder stream starts with 0
  const Bytes body_plus_one = concat(body, Bytes{0x00});
  Bytes cut = lzma_chunk(0xE0, n, body, 0x5D);
  cut.pop_back();
  return {
      // Streams that decode.
      ok("end_only_never_sets_the_decoder_up", 40, kEnd, {}),
      ok("stored_chunk_with_reset", 0x10, abc, ABC),
      ok("first_stored_chunk_without_reset", 0x10, abc_no_reset, ABC),
      ok("two_stored_chunks", 0x10, from_hex("01 00 01 41 42 02 00 00 43 00"), ABC),
      ok("largest_stored_chunk_wraps_the_4k_ring", 0, concat(stored_chunk(0x01, full_stored), kEnd),
         full_stored),
      ok("largest_accepted_dictionary", 30, abc, ABC),
      ok("first_lzma_chunk_e0", 0, concat(lzma_chunk(0xE0, n, body, 0x5D), kEnd), text),
      ok("first_lzma_chunk_c0_has_an_empty_dictionary", 0,
         concat(lzma_chunk(0xC0, n, body, 0x5D), kEnd), text),
      ok("a0_after_only_stored_chunks_uses_lc3_lp0_pb2", 0,
         concat(concat(stored, lzma_chunk(0xA0, n, body)), kEnd), concat(kStoredPrefix, text)),
      ok("c0_after_stored_chunks_keeps_the_dictionary", 0,
         concat(concat(stored, lzma_chunk(0xC0, n, body, 0x5D)), kEnd),
         concat(kStoredPrefix, text)),
      ok("lc4_lp4_properties_accepted", 0, concat(lzma_chunk(0xE0, n, lc4_lp4_body, 40), kEnd),
         text),
      ok("stored_chunk_after_lzma_chunk", 0, concat(lzma_chunk(0xE0, n, body, 0x5D), abc_no_reset),
         concat(text, ABC)),
      // The end of the stream.
      bad("empty_stream", 0x10, {}, 0, "LZMA2 stream has no end marker"),
      bad("byte_after_the_end", 0x10, concat(abc, Bytes{0x00}), 3, "invalid LZMA2 stream end"),
      // Without the end byte, the packed stream ending right after the last
      // chunk ends the stream; before the output is complete it does not.
      ok("no_end_after_stored_chunk", 0x10, from_hex("01 00 02 41 42 43"), ABC),
      ok("no_end_after_lzma_chunk", 0, lzma_chunk(0xE0, n, body, 0x5D), text),
      bad("no_end_and_output_short", 0x10, from_hex("01 00 02 41 42 43"), 4,
          "LZMA2 stream has no end marker"),
      bad("output_longer_than_the_stream", 0x10, abc, 4, "invalid LZMA2 stream end"),
      bad("end_before_any_output", 0x10, kEnd, 1, "invalid LZMA2 stream end"),
      // Stored chunks.
      bad("stored_chunk_longer_than_the_output", 0x10, abc, 2,
          "invalid LZMA2 uncompressed chunk size"),
      bad("stored_chunk_longer_than_the_packed_bytes", 0x10, from_hex("01 00 05 41 42 43 00"), 6,
          "invalid LZMA2 uncompressed chunk size"),
      bad("stored_size_cut_after_one_byte", 0x10, from_hex("01 00"), 3,
          "truncated LZMA2 uncompressed chunk"),
      bad("stored_size_missing", 0x10, from_hex("02"), 3, "truncated LZMA2 uncompressed chunk"),
      // The largest dictionaries decode through a ring the size of the output.
      ok("dictionary_byte_31", 31, abc, ABC),
      ok("dictionary_byte_37_of_1536_mib", 37, abc, ABC),
      ok("dictionary_byte_40", 40, abc, ABC),
      bad("dictionary_byte_41", 41, abc_no_reset, 3, "unsupported LZMA2 dictionary property"),
      bad("dictionary_byte_255", 255, abc_no_reset, 3, "unsupported LZMA2 dictionary property"),
      // Control bytes.
      bad("control_03", 0x10, from_hex("03 00 02 41 42 43 00"), 3, "invalid LZMA2 control byte"),
      bad("control_7f", 0x10, from_hex("7f 00"), 3, "invalid LZMA2 control byte"),
      bad("control_7f_after_a_chunk", 0x10, from_hex("01 00 00 41 7f 00"), 2,
          "invalid LZMA2 control byte"),
      // LZMA chunk headers, checked in order.
      bad("lzma_header_cut", 0, from_hex("e0 00 00 00"), 1,
          "truncated LZMA2 compressed chunk header"),
      bad("lzma_header_cut_before_the_state_check", 0, from_hex("80 00 00"), 1,
          "truncated LZMA2 compressed chunk header"),
      bad("lzma_chunk_longer_than_the_output", 0, concat(lzma_chunk(0xE0, n, body, 0x5D), kEnd),
          n - 1, "invalid LZMA2 uncompressed size"),
      bad("properties_byte_missing", 0, from_hex("e0 00 00 00 00"), 1,
          "missing LZMA2 reset properties"),
      bad("properties_byte_225", 0, concat(lzma_chunk(0xE0, n, body, 225), kEnd), n,
          "unsupported LZMA2 properties"),
      bad("properties_byte_225_after_stored", 0,
          concat(concat(stored, lzma_chunk(0xC0, n, body, 225)), kEnd), n + 4,
          "unsupported LZMA2 properties"),
      ok("dictionary_byte_40_lzma_chunk", 40, concat(lzma_chunk(0xE0, n, body, 0x5D), kEnd), text),
      bad("first_chunk_80", 0, concat(lzma_chunk(0x80, n, body), kEnd), n,
          "LZMA2 compressed chunk has no initialized state"),
      bad("first_chunk_a0", 0, concat(lzma_chunk(0xA0, n, body), kEnd), n,
          "LZMA2 compressed chunk has no initialized state"),
      bad("first_chunk_bf", 0, concat(lzma_chunk(0xA0, 0x200000, body), kEnd), 0x200000,
          "LZMA2 compressed chunk has no initialized state"),
      // Only a chunk of 0xA0 or more initialises the probabilities.
      bad("80_after_only_stored_chunks", 0, concat(concat(stored, lzma_chunk(0x80, n, body)), kEnd),
          n + 4, "LZMA2 compressed chunk has no initialized state"),
      bad("9f_after_only_stored_chunks", 0,
          concat(concat(stored, lzma_chunk(0x80, 0x200000, body)), kEnd), 0x200004,
          "LZMA2 compressed chunk has no initialized state"),
      bad("lzma_data_cut", 0, cut, n, "truncated LZMA2 compressed data"),
      // The chunk's own counts.
      bad("chunk_decodes_to_fewer_bytes", 0, concat(lzma_chunk(0xE0, n + 1, body, 0x5D), kEnd),
          n + 1,
          chunk_failure("e0", body.size(), body.size(), n, n + 1,
                        "unexpected end of the packed data")),
      bad("chunk_leaves_packed_bytes_unread", 0,
          concat(lzma_chunk(0xC0, n, body_plus_one, 0x5D), kEnd), n,
          chunk_failure("c0", body.size(), body.size() + 1, n, n,
                        "packed data past the end of the data")),
      bad("chunk_data_error", 0, concat(lzma_chunk(0xE0, n, damaged, 0x5D), kEnd), n,
          chunk_failure("e0", 5, body.size(), 0, n, "data error")),
  };
}

class Lzma2Chunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(Lzma2Chunks, HandMadeStream) {
  const ChunkCase& c = GetParam();
  const Decoded decoded = decode_lzma2_stream(c.dictionary_byte, c.packed, c.unpacked_size);
  if (c.message.empty()) {
    ASSERT_EQ(decoded.result, 0) << decoded.message;
    EXPECT_TRUE(decoded.data == c.expected);
  } else {
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, Lzma2Chunks, ::testing::ValuesIn(chunk_cases()),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                           return info.param.label;
                         });

}  // namespace
