// Deflate (RFC 1951) and Deflate64, its variant with a 64 KiB window,
// lengths up to 65538 (length code 285 with 16 extra bits) and distance
// codes 30 and 31. 7z method IDs 040108 and 040109.
#pragma once

#include "codec/decode_step.h"
#include "codec/deflate_state.h"

[[nodiscard]] int deflate_decoder_init(DeflateDecoder* decoder, bool deflate64);
[[nodiscard]] int deflate_decode_step(DeflateDecoder* decoder, DecodeStep* step);
// The final block has ended and all of it was handed out.
bool deflate_finished(const DeflateDecoder* decoder);
void deflate_decoder_free(DeflateDecoder* decoder);
