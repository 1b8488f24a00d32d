// What the Deflate and Deflate64 decoder holds between calls.
#pragma once

#include <stdint.h>

#include "codec/bit_input.h"
#include "codec/canonical_code.h"

inline constexpr uint32_t kDeflateMaxSymbols = 288;
inline constexpr char kDeflateName[] = "Deflate";
inline constexpr CodeShape kDeflateCodeShape{BitOrder::low_first, 15, 9, kDeflateMaxSymbols,
                                             kDeflateName};
using DeflateCode = CanonicalCode<kDeflateCodeShape>;

enum class DeflateState : uint8_t {
  block_header,
  stored_header,
  stored_copy,
  table_header,
  code_length_codes,
  code_lengths,
  symbols,
  match,
  done,
};

// Zero it before init; free releases it whatever state it is in.
struct DeflateDecoder {
  bool deflate64;
  DeflateState state;
  bool final_block;
  uint8_t* window;  // a ring; its last `pending` bytes are not handed out yet
  uint32_t window_mask;
  uint32_t position;
  uint32_t pending;
  uint32_t filled;  // bytes of history, up to the ring's size
  BitInput input;
  uint32_t stored_left;
  uint32_t match_length;
  uint32_t match_distance;
  uint16_t literal_count;
  uint16_t distance_count;
  uint16_t length_code_count;
  uint16_t index;
  uint8_t length_code_lengths[19];
  uint8_t lengths[kDeflateMaxSymbols + 32];
  DeflateCode literal;
  DeflateCode distance;  // also the code-length code while a table is read
};
