// 7zAES decoding alone: its properties, the key derivation and CBC decoding.
// First byte: the seed of the piece sizes; then the property size and the
// properties, the password size and the password (UTF-16LE bytes, as
// typed ones become), and the encrypted stream.
#include "codec/aes_decoder.h"
#include "fuzz/step_fuzz.h"
#include "platform/platform.h"

namespace {

// Derivation costs 2^power hashes; powers past this are cut to it, so an
// input runs in microseconds. Powers past the reader's limit are kept: they
// are refused before any hashing.
constexpr uint32_t kFuzzCyclesPower = 4;

struct Fuzzed {
  AesDecoder decoder;
  uint8_t key[kAes256KeySize];
  uint8_t iv[kAesBlockSize];
};

int init(void* state) {
  Fuzzed* fuzzed = static_cast<Fuzzed*>(state);
  uint8_t key[kAes256KeySize];
  memcpy(key, fuzzed->key, sizeof(key));  // the decoder wipes what it is given
  aes_decoder_init(&fuzzed->decoder, key, fuzzed->iv);
  return 0;
}
int step(void* state, DecodeStep* s) {
  return aes_decode_step(&static_cast<Fuzzed*>(state)->decoder, s);
}
bool finished(const void*) { return false; }  // the stream's end is the node's to know
void release(void* state) { aes_decoder_free(&static_cast<Fuzzed*>(state)->decoder); }

// Takes a size byte and that many bytes off the front of the input.
bool take_field(const uint8_t** data, size_t* size, const uint8_t** field, size_t* field_size) {
  if (*size < 1 || (*data)[0] > *size - 1) return false;
  *field_size = (*data)[0];
  *field = *data + 1;
  *data += 1 + *field_size;
  *size -= 1 + *field_size;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t seed = data[0];
  ++data;
  --size;
  const uint8_t* properties = nullptr;
  const uint8_t* password = nullptr;
  size_t properties_size = 0;
  size_t password_size = 0;
  if (!take_field(&data, &size, &properties, &properties_size) ||
      !take_field(&data, &size, &password, &password_size)) {
    return 0;
  }
  AesProperties parsed;
  if (aes_parse_properties(properties, properties_size, &parsed) != 0) return 0;
  if (parsed.cycles_power > kFuzzCyclesPower && parsed.cycles_power <= kAesMaxCyclesPower) {
    parsed.cycles_power = kFuzzCyclesPower;
  }
  static Fuzzed fuzzed;
  if (aes_derive_key(&parsed, password, password_size, fuzzed.key) != 0) return 0;
  memcpy(fuzzed.iv, parsed.iv, sizeof(fuzzed.iv));
  const StepFuzzDecoder fuzz{init, step, finished, release, &fuzzed};
  step_fuzz(&fuzz, data, size, seed);
  return 0;
}
