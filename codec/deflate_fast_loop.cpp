#include "codec/deflate_fast_loop.h"

#include "codec/deflate_codes.h"

namespace {

constexpr BitOrder kOrder = kDeflateCodeShape.order;

uint32_t take(BitInput* in, uint32_t count) {
  return static_cast<uint32_t>(bits_take<kOrder>(in, count));
}

// Bytes already decoded may be overwritten past `length`: the window is
// twice the largest distance and the fast loop keeps kDeflateFastRoom
// ahead of both its end and the bytes not handed out yet.
void copy_match(uint8_t* window, uint32_t mask, uint32_t position, uint32_t length,
                uint32_t distance) {
  uint8_t* to = window + position;
  if (distance > position) {
    for (uint32_t i = 0; i < length; ++i) to[i] = window[(position + i - distance) & mask];
    return;
  }
  const uint8_t* from = to - distance;
  if (distance >= 8) {
    for (uint32_t i = 0; i < length; i += 8) __builtin_memcpy(to + i, from + i, 8);
  } else if (distance == 1) {
    __builtin_memset(to, *from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

// Up to two more literals straight from the fast table, which the bits of
// one refill always hold after the first.
uint32_t more_literals(const DeflateCode* code, BitInput* in, uint8_t* to) {
  uint32_t count = 0;
  for (; count < 2; ++count) {
    const uint16_t entry = code->fast[bits_peek<kOrder>(in, kDeflateCodeShape.fast_bits)];
    const uint32_t symbol = entry & ((1u << kFastSymbolBits) - 1);
    if (entry == 0 || symbol >= kDeflateEndOfBlock) break;
    (void)bits_take<kOrder>(in, entry >> kFastSymbolBits);
    to[count] = static_cast<uint8_t>(symbol);
  }
  return count;
}

}  // namespace

void deflate_fast_symbols(DeflateDecoder* d, DecodeStep* s) {
  const uint32_t ring = d->window_mask + 1;
  if (s->in_size - s->in_used < kDeflateFastInput || d->pending > ring - kDeflateFastRoom) return;
  const uint8_t* p = s->in + s->in_used;
  const uint8_t* const last = s->in + s->in_size - kDeflateFastInput;
  const uint32_t distance_codes = d->deflate64 ? kDeflate64DistanceCodes : kDeflateDistanceCodes;
  // Deflate64's last length code may be longer than the room kept.
  const uint32_t length_codes = d->deflate64 ? kDeflateLengthCodes - 1 : kDeflateLengthCodes;
  uint8_t* const window = d->window;
  BitInput in = d->input;
  const uint32_t start = d->position;
  uint32_t position = start;
  // The window never wraps here: what was written is position - start.
  const uint32_t position_limit = ring - kDeflateFastRoom;
  const uint32_t pending_limit = ring - kDeflateFastRoom - d->pending + start;
  while (p <= last && position <= position_limit && position <= pending_limit) {
    bits_refill_word(&in, &p);
    const BitInput item_in = in;
    const uint8_t* const item_p = p;
    uint32_t symbol = 0;
    if (decode_symbol(&d->literal, &in, s, &symbol) != 0) symbol = kDeflateEndOfBlock;
    if (symbol < kDeflateEndOfBlock) {
      window[position++] = static_cast<uint8_t>(symbol);
      position += more_literals(&d->literal, &in, window + position);
      continue;
    }
    const uint32_t code = symbol - kDeflateFirstLength;
    uint32_t distance_code = 0;
    bool sound = symbol != kDeflateEndOfBlock && code < length_codes;
    uint32_t length = 0;
    if (sound) {
      length = kDeflateLengthBase[code] + take(&in, kDeflateLengthExtra[code]);
      if (in.count < 32) bits_refill_word(&in, &p);
      sound = decode_symbol(&d->distance, &in, s, &distance_code) == 0 &&
              distance_code < distance_codes;
    }
    uint32_t distance = 0;
    if (sound) {
      distance =
          kDeflateDistanceBase[distance_code] + take(&in, kDeflateDistanceExtra[distance_code]);
      sound = distance <= d->filled + (position - start);
    }
    if (!sound) {
      in = item_in;
      p = item_p;
      break;
    }
    copy_match(window, d->window_mask, position, length, distance);
    position += length;
  }
  in.bits &= bits_mask(in.count);
  d->input = in;
  s->in_used = static_cast<size_t>(p - s->in);
  const uint32_t written = position - start;
  d->position = position;
  d->pending += written;
  d->filled = d->filled + written < ring ? d->filled + written : ring;
}
