// The decoders of the DecodeStep shape as a pulled stream: input pulled from
// the stage before into a 64 KiB buffer, the decoder's state on the heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_input.h"
#include "codec/decode_step.h"

enum class SteppedMethod : uint8_t { deflate, deflate64, bzip2, delta };

// Zero it before open; free releases it whatever state it is in.
struct SteppedStream {
  SteppedMethod method;
  void* state;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  bool ended;
};

// source gives exactly input_size bytes; properties are the coder's.
[[nodiscard]] int stepped_stream_open(SteppedStream* stream, SteppedMethod method,
                                      const uint8_t* properties, uint8_t property_size,
                                      uint64_t unpack_size, ByteSource source,
                                      uint64_t input_size);
// Hands out 1 to capacity bytes, or 0 once the stream has ended; the pull
// that hands out the last byte also checks that the decoder's stream ends
// there and uses the whole input.
[[nodiscard]] int stepped_stream_pull(SteppedStream* stream, uint8_t* out, size_t capacity,
                                      size_t* produced);
void stepped_stream_free(SteppedStream* stream);
