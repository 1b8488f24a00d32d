/*
 * Turns a list of code lengths into the tables that decode_symbol reads. Lengths are counted
 * first, then each length gets its first code and its first slot in the symbol list, and a last
 * pass over the symbols hands these out in order. The tables must arrive zeroed, because counts
 * are added up in place and a zero fast entry means no short code.
 */
#include "codec/canonical_code.h"

namespace {

// Low-first input: the code's bits reversed, at every index whose low
// `length` bits they are.
void fill_low_first(uint16_t* fast, uint32_t fast_bits, uint32_t code, uint32_t length,
                    uint16_t entry) {
  uint32_t reversed = 0;
  // Code 110 becomes 011, so indexes 3, 11, 19 and so on get the entry.
  for (uint32_t b = 0; b < length; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
  for (uint32_t k = reversed; k < (1u << fast_bits); k += 1u << length) fast[k] = entry;
}

// High-first input: every index that begins with the code.
void fill_high_first(uint16_t* fast, uint32_t fast_bits, uint32_t code, uint32_t length,
                     uint16_t entry) {
  const uint32_t first = code << (fast_bits - length);
  for (uint32_t k = 0; k < (1u << (fast_bits - length)); ++k) fast[first + k] = entry;
}

}  // namespace

int build_code_tables(CodeTables t, const CodeShape& shape, const uint8_t* lengths,
                      uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ++t.count[lengths[i]];
  t.count[0] = 0;
  uint16_t offsets[kCodeMaxLength + 2] = {};
  uint32_t next[kCodeMaxLength + 1] = {};
  int32_t left = 1;
  uint32_t value = 0;
  for (uint32_t length = 1; length <= shape.max_length; ++length) {
    // Unused codes at this length; a negative value means the lengths claim more than exist.
    left = left * 2 - t.count[length];
    if (left < 0) return fail_bit_data(shape.method, "a Huffman code with too many codes of a length");
    offsets[length + 1] = static_cast<uint16_t>(offsets[length] + t.count[length]);
    // For lengths 1, 2, 2 the first codes are 0 and 10.
    value = (value + t.count[length - 1]) << 1;
    next[length] = value;
  }
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    const uint32_t length = lengths[symbol];
    if (length == 0) continue;
    t.symbols[offsets[length]++] = static_cast<uint16_t>(symbol);
    if (length > shape.fast_bits) continue;
    const auto entry = static_cast<uint16_t>(length << kFastSymbolBits | symbol);
    if (shape.order == BitOrder::low_first) {
      fill_low_first(t.fast, shape.fast_bits, next[length]++, length, entry);
    } else {
      fill_high_first(t.fast, shape.fast_bits, next[length]++, length, entry);
    }
  }
  return 0;
}

int fail_no_symbol(const CodeShape& shape) {
  return fail_bit_data(shape.method, "a code that stands for no symbol");
}
