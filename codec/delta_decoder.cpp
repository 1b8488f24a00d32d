/*
 * Adds to each input byte the output byte a set distance back, found in a ring that carries over
 * between steps.
 */
#include "codec/delta_decoder.h"

#include "platform/platform.h"

void delta_decoder_init(DeltaDecoder* decoder, uint8_t property) {
  *decoder = DeltaDecoder{};
  decoder->distance = property + 1u;
}

int delta_decode_step(DeltaDecoder* decoder, DecodeStep* step) {
  decode_step_reset(step);
  const size_t count = step->in_size < step->out_size ? step->in_size : step->out_size;
  uint8_t position = decoder->position;
  // Distance 1 gives 255, one slot back modulo 256; distance 256 gives 0, the slot about to be
  // overwritten.
  const uint8_t back = static_cast<uint8_t>(256 - decoder->distance);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte =
        static_cast<uint8_t>(step->in[i] + decoder->history[static_cast<uint8_t>(position + back)]);
    decoder->history[position++] = byte;
    step->out[i] = byte;
  }
  decoder->position = position;
  step->in_used = count;
  step->out_used = count;
  step->needs_input = count < step->out_size;
  return 0;
}
