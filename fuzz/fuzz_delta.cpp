// The Delta filter alone. First byte: the seed of the piece sizes; then its
// property byte (the distance less one) and the data.
#include "codec/delta_decoder.h"
#include "fuzz/step_fuzz.h"

namespace {

constexpr size_t kPrefixSize = 2;

struct Fuzzed {
  DeltaDecoder decoder;
  uint8_t property;
};

int init(void* state) {
  Fuzzed* fuzzed = static_cast<Fuzzed*>(state);
  delta_decoder_init(&fuzzed->decoder, fuzzed->property);
  return 0;
}
int step(void* state, DecodeStep* s) {
  return delta_decode_step(&static_cast<Fuzzed*>(state)->decoder, s);
}
bool finished(const void*) { return false; }  // a filter ends where its input does
void release(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  static Fuzzed fuzzed;
  fuzzed.property = data[1];
  const StepFuzzDecoder fuzz{init, step, finished, release, &fuzzed};
  step_fuzz(&fuzz, data + kPrefixSize, size - kPrefixSize, data[0]);
  return 0;
}
