// A canonical Huffman code built from its code lengths: codes of up to
// fast_bits bits straight from one table look-up, longer ones counted out
// length by length.
#pragma once

#include <stdint.h>

#include "codec/bit_input.h"
#include "platform/platform.h"

struct CodeShape {
  BitOrder order;
  uint8_t max_length;
  uint8_t fast_bits;
  uint16_t max_symbols;
  const char* method;  // names the data in messages
};

inline constexpr uint32_t kCodeMaxLength = 20;
inline constexpr uint32_t kFastSymbolBits = 9;  // of a fast entry, below its length

template <CodeShape shape>
struct CanonicalCode {
  static_assert(shape.max_length <= kCodeMaxLength && shape.fast_bits <= shape.max_length);
  static_assert(shape.max_symbols <= (1u << kFastSymbolBits));
  uint16_t count[shape.max_length + 1];  // codes of each length
  uint16_t symbols[shape.max_symbols];    // ordered by code
  uint16_t fast[1u << shape.fast_bits];   // length << kFastSymbolBits | symbol, 0 for none
};

// The tables of a zeroed code, whatever its shape.
struct CodeTables {
  uint16_t* count;
  uint16_t* symbols;
  uint16_t* fast;
};

// Symbols of length 0 have no code. Fails when some length has more codes
// than fit.
[[nodiscard]] int build_code_tables(CodeTables tables, const CodeShape& shape,
                                    const uint8_t* lengths, uint32_t count);
[[nodiscard]] int fail_no_symbol(const CodeShape& shape);

template <CodeShape shape>
[[nodiscard]] int build_code(CanonicalCode<shape>* code, const uint8_t* lengths, uint32_t count) {
  memset(code, 0, sizeof(*code));
  return build_code_tables({code->count, code->symbols, code->fast}, shape, lengths, count);
}

// 0 with the symbol read, kBitsShort when the input ran out first, or the
// failure 1.
template <CodeShape shape>
[[gnu::always_inline]] inline int decode_symbol(const CanonicalCode<shape>* code, BitInput* in, DecodeStep* s, uint32_t* symbol) {
  constexpr BitOrder order = shape.order;
  (void)bits_need<order>(in, s, shape.max_length);
  const uint32_t have = in->count;
  const uint16_t entry = code->fast[bits_peek<order>(in, shape.fast_bits)];
  if (entry != 0 && static_cast<uint32_t>(entry >> kFastSymbolBits) <= have) {
    (void)bits_take<order>(in, entry >> kFastSymbolBits);
    *symbol = entry & ((1u << kFastSymbolBits) - 1);
    return 0;
  }
  int32_t value = 0;
  int32_t first = 0;
  int32_t index = 0;
  for (uint32_t length = 1; length <= shape.max_length; ++length) {
    if (length > have) return kBitsShort;
    value |= static_cast<int32_t>(bits_at<order>(in, length - 1));
    const int32_t count = code->count[length];
    if (value - first < count) {
      (void)bits_take<order>(in, length);
      *symbol = code->symbols[index + value - first];
      return 0;
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return fail_no_symbol(shape);
}
