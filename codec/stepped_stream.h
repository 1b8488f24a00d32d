// The decoders of the DecodeStep shape as a coder node: input pulled from
// the node before into a 64 KiB buffer, the decoder's state on the heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_input.h"
#include "codec/decode_step.h"

enum class SteppedMethod : uint8_t { deflate, deflate64, bzip2, delta, ppmd };

// What the node holds.
struct SteppedStream {
  SteppedMethod method;
  void* state;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  bool ended;
};

// A node of the method's decoder fed by input, which it must use exactly;
// properties are the coder's; name is what a failure calls the data (null:
// "the data"). The pull that hands out the last byte also
// checks that the decoder's stream ends there and uses the whole input. An
// empty owner once the failure is recorded.
[[nodiscard]] NodePtr stepped_node(SteppedMethod method, const uint8_t* properties,
                                   uint8_t property_size, uint64_t unpack_size, CoderNode* input,
                                   const char* name = nullptr);
