// Every read of the bit stream is one item (a block header, one symbol with
// its extra bits, ...): an item that runs out of input is rolled back and
// read again once more input is offered, so a call may stop anywhere.
#include "codec/deflate_decoder.h"

#include "codec/deflate_codes.h"
#include "codec/deflate_fast_loop.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// Item results besides 0, the failure 1 and kBitsShort: out of input after
// writing bytes, kept.
constexpr int kWait = 3;

// The order in which a table header sends the code length codes' own lengths; those it leaves out
// at the end stay 0.
constexpr uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr BitOrder kOrder = kDeflateCodeShape.order;

int fail_data(const char* what) { return fail_bit_data(kDeflateName, what); }

// The bytes of the call and the bits held between calls.
struct Reader {
  DeflateDecoder* d;
  DecodeStep* s;
};

bool need(Reader r, uint32_t count) { return bits_need<kOrder>(&r.d->input, r.s, count); }

uint32_t take(Reader r, uint32_t count) {
  return static_cast<uint32_t>(bits_take<kOrder>(&r.d->input, count));
}

int decode(Reader r, const DeflateCode* code, uint32_t* symbol) {
  return decode_symbol(code, &r.d->input, r.s, symbol);
}

// Does not check for room: the caller must have at least one free byte, or pending would exceed
// the ring and unread output would be overwritten. filled stops growing at the ring's size.
void put_byte(DeflateDecoder* d, uint8_t byte) {
  d->window[d->position] = byte;
  d->position = (d->position + 1) & d->window_mask;
  ++d->pending;
  if (d->filled <= d->window_mask) ++d->filled;
}

// Bytes that can be written before output not yet handed out would be overwritten.
uint32_t room(const DeflateDecoder* d) { return d->window_mask + 1 - d->pending; }

// The runs add up to 144 + 112 + 24 + 8 = 288 symbols. All 32 distance codes get a length, though
// plain Deflate may not use the last two; match refuses those.
void fixed_codes(DeflateDecoder* d) {
  uint8_t* lengths = d->lengths;
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  (void)build_code(&d->literal, lengths, kDeflateMaxSymbols);
  memset(lengths, 5, kDeflate64DistanceCodes);
  (void)build_code(&d->distance, lengths, kDeflate64DistanceCodes);
}

int block_header(Reader r) {
  if (!need(r, 3)) return kBitsShort;
  // Remembered until end_block, which decides by it whether another header follows.
  r.d->final_block = take(r, 1) != 0;
  switch (take(r, 2)) {
    case 0:
      r.d->state = DeflateState::stored_header;
      return 0;
    case 1:
      fixed_codes(r.d);
      r.d->state = DeflateState::symbols;
      return 0;
    case 2:
      r.d->state = DeflateState::table_header;
      return 0;
    default:
      return fail_data("block type 3");
  }
}

void end_block(DeflateDecoder* d) {
  d->state = d->final_block ? DeflateState::done : DeflateState::block_header;
}

int stored_header(Reader r) {
  // A stored block's length starts on a byte boundary, so the rest of the header's byte is
  // skipped.
  bits_align<kOrder>(&r.d->input);
  if (!need(r, 32)) return kBitsShort;
  const uint32_t length = take(r, 16);
  // The second half must be the first with every bit flipped: length 5 is followed by 0xFFFA.
  if ((take(r, 16) ^ 0xFFFF) != length) return fail_data("a stored block's length check");
  r.d->stored_left = length;
  r.d->state = DeflateState::stored_copy;
  if (length == 0) end_block(r.d);
  return 0;
}

int stored_copy(Reader r) {
  DeflateDecoder* d = r.d;
  while (d->stored_left > 0 && room(d) > 0) {
    // Bytes already drawn into the bit buffer come before those still in the input, so they must
    // be used up first.
    if (d->input.count >= 8) {
      put_byte(d, static_cast<uint8_t>(take(r, 8)));
    } else if (r.s->in_used < r.s->in_size) {
      put_byte(d, r.s->in[r.s->in_used++]);
    } else {
      // Not kBitsShort: the bytes copied so far are already in the window, and rolling back the
      // input would copy them twice.
      return kWait;
    }
    --d->stored_left;
  }
  // Also reached when the window is full; the state then stays and the copy resumes after a flush.
  if (d->stored_left == 0) end_block(d);
  return 0;
}

int table_header(Reader r) {
  if (!need(r, 14)) return kBitsShort;
  DeflateDecoder* d = r.d;
  d->literal_count = static_cast<uint16_t>(take(r, 5) + kDeflateFirstLength);
  d->distance_count = static_cast<uint16_t>(take(r, 5) + 1);
  d->length_code_count = static_cast<uint16_t>(take(r, 4) + 4);
  const uint32_t distance_limit = d->deflate64 ? kDeflate64DistanceCodes : kDeflateDistanceCodes;
  // Five bits can say up to 288 literal and length codes, but only 286 are allowed; distance codes
  // go up to 30, or 32 for Deflate64.
  if (d->literal_count > kDeflateFirstLength + kDeflateLengthCodes ||
      d->distance_count > distance_limit) {
    return fail_data("too many codes in a block's table");
  }
  // Clears what the last table left, since only length_code_count of the 19 entries are about to
  // be written.
  memset(d->length_code_lengths, 0, sizeof(d->length_code_lengths));
  d->index = 0;
  d->state = DeflateState::code_length_codes;
  return 0;
}

int code_length_code(Reader r) {
  if (!need(r, 3)) return kBitsShort;
  DeflateDecoder* d = r.d;
  d->length_code_lengths[kLengthCodeOrder[d->index++]] = static_cast<uint8_t>(take(r, 3));
  if (d->index < d->length_code_count) return 0;
  // The distance code's storage is borrowed for the code that reads the lengths; finish_table
  // builds the real distance code over it.
  if (build_code(&d->distance, d->length_code_lengths, 19) != 0) return 1;
  d->index = 0;
  d->state = DeflateState::code_lengths;
  return 0;
}

int finish_table(DeflateDecoder* d) {
  // Without this code the block could never end. literal_count is at least 257, so the entry
  // belongs to this table.
  if (d->lengths[kDeflateEndOfBlock] == 0)
    return fail_data("a table without the end-of-block code");
  if (build_code(&d->literal, d->lengths, d->literal_count) != 0) return 1;
  // Must come after the last length is decoded, as it replaces the code they were read with.
  if (build_code(&d->distance, d->lengths + d->literal_count, d->distance_count) != 0) return 1;
  d->state = DeflateState::symbols;
  return 0;
}

int code_length(Reader r) {
  DeflateDecoder* d = r.d;
  uint32_t symbol = 0;
  const int status = decode(r, &d->distance, &symbol);
  if (status != 0) return status;
  uint32_t repeat = 1;
  uint8_t value = static_cast<uint8_t>(symbol);
  // Symbols 0 to 15 are lengths themselves. 16 repeats the previous length 3 to 6 times, 17 gives
  // 3 to 10 zeros and 18 gives 11 to 138.
  if (symbol >= 16) {
    static constexpr uint8_t kExtra[3] = {2, 3, 7};
    static constexpr uint8_t kBase[3] = {3, 3, 11};
    // Nothing in the table has changed yet, so the symbol can be decoded again after the roll
    // back.
    if (!need(r, kExtra[symbol - 16])) return kBitsShort;
    repeat = kBase[symbol - 16] + take(r, kExtra[symbol - 16]);
    if (symbol == 16) {
      if (d->index == 0) return fail_data("a repeat before the first code length");
      value = d->lengths[d->index - 1];
    } else {
      value = 0;
    }
  }
  const uint32_t total = d->literal_count + d->distance_count;
  // Literal and distance lengths form one list, so a repeat may cross from one to the other but
  // not pass the end of both. Checked before the memset writes.
  if (d->index + repeat > total) return fail_data("code lengths past the table's end");
  memset(d->lengths + d->index, value, repeat);
  d->index = static_cast<uint16_t>(d->index + repeat);
  return d->index == total ? finish_table(d) : 0;
}

int match(Reader r, uint32_t symbol) {
  DeflateDecoder* d = r.d;
  const uint32_t code = symbol - kDeflateFirstLength;
  uint32_t base = 0;
  uint32_t extra = 0;
  // The same symbol, 285, means a fixed length of 258 in Deflate and a base with 16 extra bits in
  // Deflate64.
  if (d->deflate64 && code == kDeflateLengthCodes - 1) {
    base = kDeflate64LastLengthBase;
    extra = kDeflate64LastLengthExtra;
  } else if (code < kDeflateLengthCodes) {
    base = kDeflateLengthBase[code];
    extra = kDeflateLengthExtra[code];
  } else {
    return fail_data("length code 286 or 287");
  }
  if (!need(r, extra)) return kBitsShort;
  const uint32_t length = base + take(r, extra);
  uint32_t distance_code = 0;
  const int status = decode(r, &d->distance, &distance_code);
  if (status != 0) return status;
  if (distance_code >= (d->deflate64 ? kDeflate64DistanceCodes : kDeflateDistanceCodes)) {
    return fail_data("distance code 30 or 31");
  }
  if (!need(r, kDeflateDistanceExtra[distance_code])) return kBitsShort;
  const uint32_t distance =
      kDeflateDistanceBase[distance_code] + take(r, kDeflateDistanceExtra[distance_code]);
  // filled counts the bytes of history in the ring, so a copy cannot read window bytes that were
  // never written.
  if (distance > d->filled) return fail_data("a distance before the stream's start");
  // Stored only after the last read: running short anywhere above leaves the decoder's state as it
  // was, and the whole match is read again from its length symbol.
  d->match_length = length;
  d->match_distance = distance;
  d->state = DeflateState::match;
  return 0;
}

int symbol_item(Reader r) {
  uint32_t symbol = 0;
  const int status = decode(r, &r.d->literal, &symbol);
  if (status != 0) return status;
  if (symbol < kDeflateEndOfBlock) {
    put_byte(r.d, static_cast<uint8_t>(symbol));
    return 0;
  }
  if (symbol == kDeflateEndOfBlock) {
    end_block(r.d);
    return 0;
  }
  return match(r, symbol);
}

// In runs that wrap neither the source nor the destination; forward, as a
// match may overlap its own bytes.
void copy_match(DeflateDecoder* d) {
  // A match longer than the room is copied in parts; match_length keeps the rest and the state
  // stays at match. The distance still holds, since position advances with the copy.
  uint32_t count = d->match_length < room(d) ? d->match_length : room(d);
  d->match_length -= count;
  const uint32_t ring = d->window_mask + 1;
  while (count > 0) {
    const uint32_t from = (d->position - d->match_distance) & d->window_mask;
    uint32_t run = count;
    if (run > ring - d->position) run = ring - d->position;
    // With position 2, distance 5 and a ring of 65536, from is 65533: the first run is 3 bytes,
    // the next starts at 0.
    if (run > ring - from) run = ring - from;
    uint8_t* to = d->window + d->position;
    const uint8_t* source = d->window + from;
    // Byte by byte on purpose: with distance 1 and length 5, each byte written is the source of
    // the next, which memcpy does not allow.
    for (uint32_t i = 0; i < run; ++i) to[i] = source[i];
    d->position = (d->position + run) & d->window_mask;
    d->pending += run;
    d->filled = d->filled + run < ring ? d->filled + run : ring;
    count -= run;
  }
  if (d->match_length == 0) d->state = DeflateState::symbols;
}

int item(Reader r) {
  switch (r.d->state) {
    case DeflateState::block_header:
      return block_header(r);
    case DeflateState::stored_header:
      return stored_header(r);
    case DeflateState::stored_copy:
      return stored_copy(r);
    case DeflateState::table_header:
      return table_header(r);
    case DeflateState::code_length_codes:
      return code_length_code(r);
    case DeflateState::code_lengths:
      return code_length(r);
    case DeflateState::symbols:
      return symbol_item(r);
    case DeflateState::match:
      copy_match(r.d);
      return 0;
    case DeflateState::done:
      break;
  }
  return 0;
}

void flush(DeflateDecoder* d, DecodeStep* s) {
  while (d->pending > 0 && s->out_used < s->out_size) {
    // The pending bytes end at position. With position 10, pending 30 and a ring of 65536 they
    // start at 65516, so 20 bytes go out first, then 10 from the ring's start.
    const uint32_t start = (d->position - d->pending) & d->window_mask;
    size_t count = d->pending;
    if (count > d->window_mask + 1 - start) count = d->window_mask + 1 - start;
    if (count > s->out_size - s->out_used) count = s->out_size - s->out_used;
    memcpy(s->out + s->out_used, d->window + start, count);
    s->out_used += count;
    d->pending -= static_cast<uint32_t>(count);
  }
}

void give_back(DeflateDecoder* d, DecodeStep* s) {
  bits_give_back<kOrder>(&d->input, s);
  // Cleared only after the give back, which needs the held bits; what remains past the stream's
  // end is dropped.
  if (d->state == DeflateState::done) d->input = BitInput{};
}

}  // namespace

// Overwrites the record without freeing it, so a decoder already in use must go through
// deflate_decoder_free first.
int deflate_decoder_init(DeflateDecoder* decoder, bool deflate64) {
  *decoder = DeflateDecoder{};
  decoder->deflate64 = deflate64;
  // Twice the largest distance: the fast loop's copies may run past a
  // match's end without touching the history.
  const uint32_t size = 2 * (deflate64 ? kDeflate64Window : kDeflateWindow);
  decoder->window = static_cast<uint8_t*>(malloc(size));
  if (decoder->window == nullptr) return fail("out of memory for decompressed data");
  // Works as a mask because size is a power of two: 65536 for Deflate, 131072 for Deflate64.
  decoder->window_mask = size - 1;
  return 0;
}

int deflate_decode_step(DeflateDecoder* decoder, DecodeStep* step) {
  decode_step_reset(step);
  const Reader reader{decoder, step};
  // Output held back by the last call goes first; when the stream is already done, this is all
  // that is left to do.
  flush(decoder, step);
  while (decoder->state != DeflateState::done) {
    // Handed out early, so that the fast loop keeps its room.
    if (room(decoder) < kDeflateFastRoom) {
      flush(decoder, step);
      // Both the window and the caller's output are full. The call ends without needs_input, and
      // the next one needs fresh output space.
      if (room(decoder) == 0) break;
    }
    if (decoder->state == DeflateState::symbols) deflate_fast_symbols(decoder, step);
    // Taken after the fast loop, so that a roll back undoes one item and not the symbols the loop
    // has decoded.
    const BitMark mark = bits_mark(&decoder->input, step);
    const int status = item(reader);
    if (status == 1) return 1;
    if (status == kBitsShort || status == kWait) {
      if (status == kBitsShort) bits_roll_back(&decoder->input, step, mark);
      // No more input will come, so waiting would never end.
      if (step->in_end) return fail_data("the stream ends early");
      step->needs_input = true;
      break;
    }
  }
  flush(decoder, step);
  give_back(decoder, step);
  return 0;
}

bool deflate_finished(const DeflateDecoder* decoder) {
  // The last block may be decoded while output still waits in the window, so the caller goes on
  // stepping until that is handed out too.
  return decoder->state == DeflateState::done && decoder->pending == 0;
}

void deflate_decoder_free(DeflateDecoder* decoder) {
  free(decoder->window);
  *decoder = DeflateDecoder{};
}
