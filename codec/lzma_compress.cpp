/*
 * Compresses to raw LZMA1 with settings that depend on the input length alone. One way turns a
 * whole buffer into another, the other moves data between SDK streams; both share the same
 * properties and progress reporter. The result carries no length and no end mark, so a reader must
 * get the length and the property bytes from elsewhere.
 */
#include "codec/lzma_compress.h"

#include "codec/lzma_sdk.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "platform/owners.h"

namespace {

// The encoder reports every block it has coded; a stop asked for there ends
// the encoding with SZ_ERROR_PROGRESS, "interrupted" already recorded.
SRes report_progress(void*, UInt64 in_size, UInt64) {
  return progress_step(in_size) != 0 ? SZ_ERROR_PROGRESS : SZ_OK;
}

ICompressProgress progress_reporter{report_progress};

constexpr uint32_t kLargestDictionary = 0x400000;  // 4 MiB
constexpr uint64_t kCapacitySlack = 0x10000;

}  // namespace

CLzmaEncProps lzma_encoder_properties(uint64_t length) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = lzma_dictionary_size(length);
  // -1, and 0 for mc, let the SDK derive these values from the level.
  props.lc = props.lp = props.pb = props.algo = props.fb = props.btMode = props.numHashBytes = -1;
  props.mc = 0;
  props.writeEndMark = 0;
  props.numThreads = 1;
  return props;
}

// The SDK release we build on only shrinks the dictionary to 64 KiB by
// itself, so the smallest 2^n or 3*2^n that holds the input is chosen here.
uint32_t lzma_dictionary_size(uint64_t length) {
  if (length >= kLargestDictionary) return kLargestDictionary;
  // The sizes tried are 4096, 6144, 8192, 12288 and so on. A length of 5000 passes over 4096 and
  // gets 6144; an empty input gets 4096.
  for (uint32_t i = 11; i < 30; ++i) {
    if ((2u << i) >= length) return 2u << i;
    if ((3u << i) >= length) return 3u << i;
  }
  return kLargestDictionary;
}

uint64_t lzma_output_capacity(uint64_t length) {
  const uint64_t capacity = length + length / 8 + kCapacitySlack;
  // The sum can wrap at most once and then comes out below length, so one comparison finds it. 0
  // is free to mean failure because a valid capacity is at least kCapacitySlack.
  if (capacity < length || capacity > kMaxPackedSize) return 0;
  return capacity;
}

HeapPtr<uint8_t> lzma_compress(const uint8_t* input, uint64_t length, uint64_t* out_length,
                               uint8_t out_props[kLzmaPropertySize]) {
  const uint64_t capacity = lzma_output_capacity(length);
  if (capacity == 0) {
    set_error("compressed buffer size overflow");
    return HeapPtr<uint8_t>();
  }
  HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(malloc(capacity)));
  if (!buffer) {
    set_error("out of memory for compressed data");
    return buffer;
  }
  const CLzmaEncProps props = lzma_encoder_properties(length);
  // Goes in as the room in the buffer and comes back as the bytes written; the buffer is not
  // trimmed to them.
  SizeT packed_length = capacity;
  SizeT props_size = kLzmaPropertySize;
  const SRes result =
      LzmaEncode(buffer.get(), &packed_length, input, length, &props, out_props, &props_size, 0,
                 &progress_reporter, sdk_allocator(), sdk_allocator());
  // An interruption was recorded by the progress report that asked for it.
  if (result == SZ_ERROR_PROGRESS) return HeapPtr<uint8_t>();
  if (result == SZ_ERROR_MEM) {
    set_error("out of memory for the LZMA encoder");
    return HeapPtr<uint8_t>();
  }
  if (result != SZ_OK || props_size != kLzmaPropertySize) {
    set_error("LZMA compression failed");
    return HeapPtr<uint8_t>();
  }
  *out_length = packed_length;
  return buffer;
}

namespace {

// The handle is a plain void pointer that only LzmaEnc_Destroy can release, with the allocators
// the encoding used.
struct EncoderDeleter {
  void operator()(CLzmaEncHandle encoder) const {
    LzmaEnc_Destroy(encoder, sdk_allocator(), sdk_allocator());
  }
};
using EncoderPtr = Owner<void, EncoderDeleter>;

}  // namespace

int lzma_encode_stream(ISeqInStream* input, ISeqOutStream* output, uint64_t length,
                       uint8_t out_props[kLzmaPropertySize]) {
  const EncoderPtr encoder(LzmaEnc_Create(sdk_allocator()));
  if (!encoder) return fail("out of memory for the LZMA encoder");
  // length only picks the settings; the encoding itself runs until input reports its end.
  const CLzmaEncProps props = lzma_encoder_properties(length);
  SizeT props_size = kLzmaPropertySize;
  // The settings go in first, since the property bytes are written from them.
  if (LzmaEnc_SetProps(encoder.get(), &props) != SZ_OK ||
      LzmaEnc_WriteProperties(encoder.get(), out_props, &props_size) != SZ_OK ||
      props_size != kLzmaPropertySize)
    return fail("LZMA compression failed");
  const SRes result = LzmaEnc_Encode(encoder.get(), output, input, &progress_reporter,
                                     sdk_allocator(), sdk_allocator());
  // The streams and the progress report recorded why they stopped.
  if (result == SZ_ERROR_PROGRESS || result == SZ_ERROR_READ || result == SZ_ERROR_WRITE) return 1;
  if (result == SZ_ERROR_MEM) return fail("out of memory for the LZMA encoder");
  if (result != SZ_OK) return fail("LZMA compression failed");
  return 0;
}
