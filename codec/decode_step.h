// The one shape of the decoders that are fed input in pieces and hand out
// output in pieces: each call takes what it can of the input and fills what
// it can of the output, holding no more between calls than its own state.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct DecodeStep {
  const uint8_t* in;
  size_t in_size;
  size_t in_used;  // set by the call: bytes taken from in
  // The bytes offered are the last ones: a stream cut short fails instead
  // of waiting for more.
  bool in_end;
  uint8_t* out;
  size_t out_size;
  size_t out_used;  // set by the call
  // Set by the call when it stopped for want of input; the bytes it left
  // untaken must be offered again, with more after them.
  bool needs_input;
};

inline void decode_step_reset(DecodeStep* step) {
  step->in_used = 0;
  step->out_used = 0;
  step->needs_input = false;
}
