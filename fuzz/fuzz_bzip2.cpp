// The BZip2 decoder alone. First byte: the seed of the piece sizes; then
// the stream.
#include "codec/bzip2_decoder.h"
#include "fuzz/step_fuzz.h"

namespace {

int init(void* state) {
  bzip2_decoder_init(static_cast<Bzip2Decoder*>(state));
  return 0;
}
int step(void* state, DecodeStep* s) { return bzip2_decode_step(static_cast<Bzip2Decoder*>(state), s); }
bool finished(const void* state) { return bzip2_finished(static_cast<const Bzip2Decoder*>(state)); }
void release(void* state) { bzip2_decoder_free(static_cast<Bzip2Decoder*>(state)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Bzip2Decoder decoder;
  const StepFuzzDecoder fuzz{init, step, finished, release, &decoder};
  step_fuzz(&fuzz, data + 1, size - 1, data[0]);
  return 0;
}
