// The Deflate and Deflate64 decoder alone. First byte: bit 0 picks
// Deflate64, the rest seeds the piece sizes; then the stream.
#include "codec/deflate_decoder.h"
#include "fuzz/step_fuzz.h"

namespace {

bool deflate64 = false;

int init(void* state) { return deflate_decoder_init(static_cast<DeflateDecoder*>(state), deflate64); }
int step(void* state, DecodeStep* s) { return deflate_decode_step(static_cast<DeflateDecoder*>(state), s); }
bool finished(const void* state) { return deflate_finished(static_cast<const DeflateDecoder*>(state)); }
void release(void* state) { deflate_decoder_free(static_cast<DeflateDecoder*>(state)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static DeflateDecoder decoder;
  deflate64 = (data[0] & 1) != 0;
  const StepFuzzDecoder fuzz{init, step, finished, release, &decoder};
  step_fuzz(&fuzz, data + 1, size - 1, static_cast<uint8_t>(data[0] >> 1));
  return 0;
}
