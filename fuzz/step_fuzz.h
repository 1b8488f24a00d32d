// Runs a DecodeStep decoder over a fuzz input twice, in one call and in
// pieces of sizes drawn from a seed, and traps unless both runs agree on the
// output and on whether the stream is refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/decode_step.h"

struct StepFuzzDecoder {
  int (*init)(void* state);
  int (*step)(void* state, DecodeStep* step);
  bool (*finished)(const void* state);
  void (*free)(void* state);
  void* state;
};

void step_fuzz(const StepFuzzDecoder* decoder, const uint8_t* data, size_t size, uint8_t seed);
