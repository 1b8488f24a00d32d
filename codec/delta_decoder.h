// The Delta filter (7z method ID 03): each byte was stored as its difference
// from the byte `distance` places before it (1 to 256; the coder's property
// byte is distance - 1).
#pragma once

#include <stdint.h>

#include "codec/decode_step.h"

struct DeltaDecoder {
  uint32_t distance;
  uint8_t history[256];  // the last 256 bytes out, a ring
  uint8_t position;
};

void delta_decoder_init(DeltaDecoder* decoder, uint8_t property);
// Takes and gives as many bytes as both sides allow; never fails.
int delta_decode_step(DeltaDecoder* decoder, DecodeStep* step);
