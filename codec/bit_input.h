// The bits a decoder holds between the bytes of its input, read from the
// low bit of each byte up (Deflate) or from the high bit down (BZip2).
// Every read is one item: an item that runs out of input is rolled back
// to its mark and read again once more input is offered.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/decode_step.h"

enum class BitOrder : uint8_t { low_first, high_first };

// An item's result besides 0 and the failure 1: out of input, rolled back.
inline constexpr int kBitsShort = 2;

// Bits read from the input, not yet used: low_first holds the next one
// lowest; high_first holds them in the low `count` bits, the next highest.
struct BitInput {
  uint64_t bits;
  uint32_t count;
};

struct BitMark {
  uint64_t bits;
  uint32_t count;
  size_t in_used;
};

inline uint64_t bits_mask(uint32_t count) { return (uint64_t{1} << count) - 1; }

// False when the input ran out first.
template <BitOrder order>
inline bool bits_need(BitInput* in, DecodeStep* s, uint32_t count) {
  while (in->count < count) {
    if (s->in_used == s->in_size) return false;
    const uint64_t byte = s->in[s->in_used++];
    if constexpr (order == BitOrder::low_first) {
      in->bits |= byte << in->count;
    } else {
      in->bits = in->bits << 8 | byte;
    }
    in->count += 8;
  }
  return true;
}

template <BitOrder order>
inline uint64_t bits_take(BitInput* in, uint32_t count) {
  if constexpr (order == BitOrder::low_first) {
    const uint64_t value = in->bits & bits_mask(count);
    in->bits >>= count;
    in->count -= count;
    return value;
  } else {
    in->count -= count;
    const uint64_t value = (in->bits >> in->count) & bits_mask(count);
    in->bits &= bits_mask(in->count);
    return value;
  }
}

// The next `count` bits as a number with the first one where the order
// puts it, zeros past the bits held.
template <BitOrder order>
inline uint32_t bits_peek(const BitInput* in, uint32_t count) {
  if constexpr (order == BitOrder::low_first) {
    return static_cast<uint32_t>(in->bits & bits_mask(count));
  } else {
    const uint64_t top = in->count >= count ? in->bits >> (in->count - count)
                                            : in->bits << (count - in->count);
    return static_cast<uint32_t>(top & bits_mask(count));
  }
}

// Bit `index` of those held, 0 the next one.
template <BitOrder order>
inline uint32_t bits_at(const BitInput* in, uint32_t index) {
  const uint32_t shift = order == BitOrder::low_first ? index : in->count - 1 - index;
  return static_cast<uint32_t>((in->bits >> shift) & 1);
}

// Drops the bits up to the next byte boundary.
template <BitOrder order>
inline void bits_align(BitInput* in) {
  (void)bits_take<order>(in, in->count % 8);
}

inline BitMark bits_mark(const BitInput* in, const DecodeStep* s) {
  return BitMark{in->bits, in->count, s->in_used};
}

inline void bits_roll_back(BitInput* in, DecodeStep* s, const BitMark& mark) {
  in->bits = mark.bits;
  in->count = mark.count;
  s->in_used = mark.in_used;
}

// Whole bytes still held go back to the input, so that between calls only
// the bits of a byte already begun are held.
template <BitOrder order>
inline void bits_give_back(BitInput* in, DecodeStep* s) {
  const uint32_t whole = in->count / 8;
  s->in_used -= whole;
  if constexpr (order == BitOrder::high_first) in->bits >>= 8 * whole;
  in->count -= 8 * whole;
  in->bits &= bits_mask(in->count);
}

// Records "invalid <method> data: <what>" and returns the failure 1.
[[nodiscard]] int fail_bit_data(const char* method, const char* what);

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read as little-endian");

// Low-first input with at least 8 bytes readable at *p: holds 56 bits or
// more after. The bits above `count` may be set, but only to the bits
// that follow in the input; clear them before a byte-wise read.
inline void bits_refill_word(BitInput* in, const uint8_t** p) {
  uint64_t word = 0;
  __builtin_memcpy(&word, *p, sizeof(word));  // one load, in the firmware build too
  in->bits |= word << in->count;
  *p += (63 - in->count) >> 3;
  in->count |= 56;
}
