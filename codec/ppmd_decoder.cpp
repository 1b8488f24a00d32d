/*
 * Decodes PPMd in steps over whatever input and output the caller has at hand. Init checks the
 * properties and builds the model in one large block; the first step with enough input starts the
 * range coder, and later steps decode symbol by symbol until the unpack size is reached. The range
 * coder must then stand at zero.
 */
#include "codec/ppmd_decoder.h"

#include "ground/last_error.h"
#include "base/endian.h"
#include "ground/size_text.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kMinMemory = 1u << 11;
// Keeps every offset, up to the guard unit past the end, within 32 bits.
constexpr uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;
// One symbol takes at most two bytes for its first context and each escape.
constexpr size_t kSymbolInputLimit = 2 * (kPpmdMaxOrder + 2);

int start_range(PpmdDecoder* decoder, DecodeStep* step) {
  if (step->in_size < kPpmdRangeHeaderSize) {
    if (step->in_end) return fail("invalid PPMd data: the stream ends early");
    // Nothing is consumed and started stays false, so the next step tries again with more bytes.
    step->needs_input = true;
    return 0;
  }
  decoder->range.in = step->in;
  decoder->range.in_size = step->in_size;
  decoder->range.in_used = 0;
  if (!ppmd_range_init(&decoder->range)) {
    return fail("invalid PPMd data: the stream does not start as a range coder's");
  }
  step->in_used = decoder->range.in_used;
  decoder->started = true;
  return 0;
}

int end_check(const PpmdDecoder* decoder) {
  if (decoder->range.code != 0) return fail("invalid PPMd data: the range coder ends off zero");
  return 0;
}

}  // namespace

int ppmd_decoder_init(PpmdDecoder* decoder, const uint8_t* properties, uint8_t property_size,
                      uint64_t unpack_size, const char* name) {
  decoder->left = unpack_size;
  if (property_size != kPpmdPropertySize) return fail("invalid PPMd coder properties");
  const unsigned order = properties[0];
  const uint32_t size = load_le32(properties + 1);
  if (order < kPpmdMinOrder || order > kPpmdMaxOrder || size < kMinMemory || size > kMaxMemory) {
    return fail("invalid PPMd coder properties");
  }
  decoder->memory = static_cast<uint8_t*>(AllocateLargeBlock(ppmd_memory_bytes(size)));
  if (decoder->memory == nullptr) {
    return fail_format("not enough memory for the %s PPMd model of %s", size_text(size).text,
                       name != nullptr ? name : "the data");
  }
  ppmd_memory_attach(&decoder->model.memory, decoder->memory, size);
  ppmd_model_init(&decoder->model, order);
  return 0;
}

int ppmd_decode_step(PpmdDecoder* decoder, DecodeStep* step) {
  decode_step_reset(step);
  if (!decoder->started) {
    if (start_range(decoder, step) != 0) return 1;
    if (!decoder->started) return 0;
    // With no data to give, the loop below never reaches its own end check.
    if (decoder->left == 0) return end_check(decoder);
  }
  PpmdRange* range = &decoder->range;
  // The caller may pass another buffer at each step, while the coder's own state carries over.
  range->in = step->in;
  range->in_size = step->in_size;
  range->in_used = step->in_used;
  while (step->out_used < step->out_size && decoder->left > 0) {
    // A symbol cannot be broken off halfway, so decoding stops while one might still run past the
    // buffer. At the end of the input it goes on, and overrun tells whether bytes were missing.
    if (range->in_size - range->in_used < kSymbolInputLimit && !step->in_end) {
      step->needs_input = true;
      break;
    }
    const int symbol = ppmd_decode_symbol(&decoder->model, range);
    // Looked at before symbol, which means nothing once the coder has run past its input.
    if (range->overrun) return fail("invalid PPMd data: the stream ends early");
    if (symbol < 0) {
      return fail(symbol == -1 ? "invalid PPMd data: an end mark before the end of the data"
                               : "invalid PPMd data: a symbol out of every context's range");
    }
    step->out[step->out_used++] = static_cast<uint8_t>(symbol);
    if (--decoder->left == 0 && end_check(decoder) != 0) return 1;
  }
  step->in_used = range->in_used;
  return 0;
}

bool ppmd_finished(const PpmdDecoder* decoder) { return decoder->started && decoder->left == 0; }

void ppmd_decoder_free(PpmdDecoder* decoder) {
  free(decoder->memory);
  decoder->memory = nullptr;
}
