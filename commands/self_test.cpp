/*
 * Packs a fixed sample with the LZMA encoder, unpacks it in memory with the decoder and succeeds
 * only if the same bytes come back.
 */
#include "commands/self_test.h"

#include "codec/lzma_compress.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_sdk.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// Compared without a terminating NUL.
constexpr char kSample[] = "UEFI Korva LZMA codec self-test\n";
// sizeof counts the NUL of the literal, which is neither packed nor compared.
constexpr uint64_t kSampleLength = sizeof(kSample) - 1;
static_assert(kSampleLength == 32);

}  // namespace

int run_self_test() {
  HeapPtr<uint8_t> output(static_cast<uint8_t*>(malloc(kSampleLength)));
  if (!output) return fail("out of memory for self-test");
  uint64_t packed_length = 0;
  uint8_t props[kLzmaPropertySize];
  // The compressor fills in props, and the decoder needs these same bytes to read the stream.
  const HeapPtr<uint8_t> packed = lzma_compress(reinterpret_cast<const uint8_t*>(kSample),
                                                kSampleLength, &packed_length, props);
  if (!packed) return 1;
  // The same decoder x reads folders with.
  if (decode_lzma(packed.get(), packed_length, props, output.get(), kSampleLength) == 0 &&
      memcmp(output.get(), kSample, kSampleLength) == 0) {
    return 0;
  }
  return fail("LZMA self-test failed");
}
