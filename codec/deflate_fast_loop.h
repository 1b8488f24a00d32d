// Literals and matches decoded straight through while the call has input
// and window room for any one of them to spare, so no item can run short.
#pragma once

#include "codec/decode_step.h"
#include "codec/deflate_codes.h"
#include "codec/deflate_state.h"

// Input kept back from the fast loop: two word refills of one item.
inline constexpr uint32_t kDeflateFastInput = 16;
// Window room it needs: the longest match and a copy word's overrun.
inline constexpr uint32_t kDeflateFastRoom = kDeflateMaxLength + 16;

// In the symbols state: decodes items until one is not a literal or a
// match of up to 258 bytes that is sound, or the input or the window's
// room runs low, and leaves that item to the careful decoder, which reads
// it and fails on it as it would have.
void deflate_fast_symbols(DeflateDecoder* decoder, DecodeStep* step);
