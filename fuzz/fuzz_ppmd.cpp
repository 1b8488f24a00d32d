// The PPMd decoder alone. First byte: the seed of the piece sizes; then the
// order, the model memory in 64 KiB units less one, the unpack size (16
// bits, little-endian) and the stream.
#include "base/endian.h"
#include "codec/ppmd_decoder.h"
#include "fuzz/step_fuzz.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPrefixSize = 5;

struct Fuzzed {
  PpmdDecoder decoder;
  uint8_t properties[kPpmdPropertySize];
  uint64_t unpack_size;
};

int init(void* state) {
  Fuzzed* fuzzed = static_cast<Fuzzed*>(state);
  fuzzed->decoder = PpmdDecoder{};
  return ppmd_decoder_init(&fuzzed->decoder, fuzzed->properties, kPpmdPropertySize,
                           fuzzed->unpack_size, nullptr);
}
int step(void* state, DecodeStep* s) {
  return ppmd_decode_step(&static_cast<Fuzzed*>(state)->decoder, s);
}
bool finished(const void* state) {
  return ppmd_finished(&static_cast<const Fuzzed*>(state)->decoder);
}
void release(void* state) { ppmd_decoder_free(&static_cast<Fuzzed*>(state)->decoder); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  static Fuzzed fuzzed;
  const uint32_t memory = (data[2] + 1u) << 16;
  fuzzed.properties[0] = data[1];
  store_le32(fuzzed.properties + 1, memory);
  fuzzed.unpack_size = data[3] | static_cast<uint64_t>(data[4]) << 8;
  const StepFuzzDecoder fuzz{init, step, finished, release, &fuzzed};
  step_fuzz(&fuzz, data + kPrefixSize, size - kPrefixSize, data[0]);
  return 0;
}
