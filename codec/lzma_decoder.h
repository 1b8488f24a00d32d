#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

// Decodes a raw LZMA1 stream that must fill output exactly and use every
// packed byte; an end marker right after the last output byte is part of
// the stream.
[[nodiscard]] int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                              const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output,
                              uint64_t output_size);

#include "codec/byte_input.h"

// LZMA1 decoded piece by piece through the SDK's own dictionary ring (the
// dictionary size, no larger than the output), under the same end rule as
// decode_lzma. Zero it before init; free releases it whatever state it is in.
struct LzmaStream {
  const char* name;  // what the data belongs to, for messages; set before init
  CLzmaDec decoder;
  bool decoder_allocated;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  bool ended;
};

// source gives exactly input_size bytes: the packed stream.
[[nodiscard]] int lzma_stream_init(LzmaStream* stream, const uint8_t properties[LZMA_PROPS_SIZE],
                                   uint64_t unpack_size, ByteSource source, uint64_t input_size);
// Hands out 1 to capacity bytes, or 0 once the stream has ended; the pull
// that hands out the last byte also checks how the stream ends.
[[nodiscard]] int lzma_stream_pull(LzmaStream* stream, uint8_t* out, size_t capacity,
                                   size_t* produced);
void lzma_stream_free(LzmaStream* stream);
