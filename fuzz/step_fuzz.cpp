/*
 * Drives a decoder through its callbacks and compares two runs over the same bytes. run() feeds
 * input and output room in windows, collects the output in a malloc block, and records a refusal;
 * step_fuzz() then compares the two blocks and frees them. A disagreement ends in a trap, which
 * the fuzzer reports as a crash.
 */
#include "fuzz/step_fuzz.h"

#include "platform/platform.h"

namespace {

constexpr size_t kOutputLimit = 1 << 20;  // output past this is not compared

struct Run {
  uint8_t* out;
  size_t produced;
  bool failed;
};

// seed 0: everything at once.
void run(const StepFuzzDecoder* decoder, const uint8_t* data, size_t size, uint8_t seed,
         Run* result) {
  *result = Run{static_cast<uint8_t*>(malloc(kOutputLimit)), 0, false};
  if (result->out == nullptr || decoder->init(decoder->state) != 0) {
    result->failed = true;
    decoder->free(decoder->state);
    return;
  }
  uint32_t state = seed * 2654435761u + 1;
  size_t taken = 0;
  size_t offered = 0;
  for (int idle = 0; idle < 4 && result->produced < kOutputLimit;) {
    if (decoder->finished(decoder->state)) break;
    state = state * 1664525u + 1013904223u;
    const size_t piece = seed == 0 ? size : 1 + (state >> 8) % 300;
    // Unused input stays on offer: the window grows from taken to offered, clamped to size, so a
    // decoder may leave bytes for a later step.
    offered = offered + piece > size ? size : offered + piece;
    size_t room = seed == 0 ? kOutputLimit : 1 + (state >> 20) % 700;
    if (room > kOutputLimit - result->produced) room = kOutputLimit - result->produced;
    DecodeStep step{};
    step.in = data + taken;
    step.in_size = offered - taken;
    step.in_end = offered == size;
    step.out = result->out + result->produced;
    step.out_size = room;
    if (decoder->step(decoder->state, &step) != 0) {
      result->failed = true;
      break;
    }
    if (step.in_used > step.in_size || step.out_used > step.out_size) __builtin_trap();
    taken += step.in_used;
    result->produced += step.out_used;
    // Only steps without progress after the end of input count as idle, since before that the
    // decoder may be waiting for bytes. Four in a row end a truncated stream without marking it
    // failed.
    idle = step.in_used == 0 && step.out_used == 0 && step.in_end ? idle + 1 : 0;
  }
  decoder->free(decoder->state);
}

}  // namespace

void step_fuzz(const StepFuzzDecoder* decoder, const uint8_t* data, size_t size, uint8_t seed) {
  Run whole;
  Run pieced;
  run(decoder, data, size, 0, &whole);
  // Setting the low bit keeps the seed from being 0, which would repeat the whole run: 0 becomes
  // 1, 6 becomes 7.
  run(decoder, data, size, static_cast<uint8_t>(seed | 1), &pieced);
  const size_t common = whole.produced < pieced.produced ? whole.produced : pieced.produced;
  if (whole.out != nullptr && pieced.out != nullptr) {
    // A refusal may come at another point, but never with different bytes before it.
    if (memcmp(whole.out, pieced.out, common) != 0) __builtin_trap();
    if (!whole.failed && !pieced.failed && whole.produced != pieced.produced) __builtin_trap();
    // A run stopped by the output limit may not have reached the refusal, so the verdicts count
    // only when both ended below it.
    if (whole.failed != pieced.failed && whole.produced < kOutputLimit &&
        pieced.produced < kOutputLimit) {
      __builtin_trap();
    }
  }
  free(whole.out);
  free(pieced.out);
}
