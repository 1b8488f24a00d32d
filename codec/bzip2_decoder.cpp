// Every read of the bit stream is one item (a header field, one selector,
// one symbol, ...): an item that runs out of input is rolled back and read
// again once more input is offered. A block is read whole into its array,
// then walked out through the inverse sort and the run-length step.
#include "codec/bzip2_decoder.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kStreamEndMagic = 0x177245385090;
constexpr uint32_t kLevelBlock = 100000;
constexpr uint32_t kMaxCodeLength = kBzip2CodeShape.max_length;
// How many symbols are decoded under one selector before the next takes over.
constexpr uint8_t kGroupSymbols = 50;
constexpr uint32_t kRunB = 1;

struct CrcTable {
  uint32_t entries[256];
};

// CRC-32 from the high bit down (polynomial 0x04C11DB7), as BZip2 uses it.
constexpr CrcTable make_crc_table() {
  CrcTable table{};
  for (uint32_t i = 0; i < 256; ++i) {
    // An entry is what remains of one top byte after eight shifts, which lets crc_byte take in a
    // whole byte with a single look-up.
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value >> 31) ? 0x04C11DB7u : 0);
    table.entries[i] = value;
  }
  return table;
}
constexpr CrcTable kCrcTable = make_crc_table();

constexpr BitOrder kOrder = kBzip2CodeShape.order;

int fail_data(const char* what) { return fail_bit_data(kBzip2Name, what); }

// What an item works on. Running short restores only the input, so an item must change no other
// decoder field until its last need has succeeded.
struct Reader {
  Bzip2Decoder* d;
  DecodeStep* s;
};

bool need(Reader r, uint32_t count) { return bits_need<kOrder>(&r.d->input, r.s, count); }

uint64_t take(Reader r, uint32_t count) { return bits_take<kOrder>(&r.d->input, count); }

int stream_header(Reader r) {
  if (!need(r, 32)) return kBitsShort;
  const uint32_t magic = static_cast<uint32_t>(take(r, 24));
  const uint32_t level = static_cast<uint32_t>(take(r, 8));
  if (magic != 0x425A68 || level < '1' || level > '9') return fail_data("no stream signature");
  Bzip2Decoder* d = r.d;
  // The level is an ASCII digit: '9' gives 900000 entries, so a position fits in the 24 bits above
  // the byte when start_output packs both into one entry.
  d->block_limit = (level - '0') * kLevelBlock;
  // The array is kept from stream to stream and replaced only when a later level needs more. Its
  // old content is dropped, since no block is open at a stream header.
  if (d->block_capacity < d->block_limit) {
    free(d->block);
    d->block = static_cast<uint32_t*>(malloc(d->block_limit * sizeof(uint32_t)));
    d->block_capacity = d->block == nullptr ? 0 : d->block_limit;
    if (d->block == nullptr) return fail("out of memory for decompressed data");
  }
  d->stream_crc = 0;
  d->state = Bzip2State::block_magic;
  return 0;
}

int block_magic(Reader r) {
  if (!need(r, 48)) return kBitsShort;
  const uint64_t magic = take(r, 48);
  if (magic == kBlockMagic) {
    r.d->state = Bzip2State::block_crc;
  } else if (magic == kStreamEndMagic) {
    r.d->state = Bzip2State::stream_crc;
  } else {
    return fail_data("a block without its signature");
  }
  return 0;
}

int block_origin(Reader r) {
  if (!need(r, 25)) return kBitsShort;
  if (take(r, 1) != 0) return fail_data("a randomised block (not supported)");
  // The range cannot be checked yet: start_output compares the origin with the block's size once
  // all symbols are read.
  r.d->origin = static_cast<uint32_t>(take(r, 24));
  r.d->state = Bzip2State::used_groups;
  return 0;
}

int used_bytes(Reader r) {
  Bzip2Decoder* d = r.d;
  // The top bit stands for bytes 0 to 15, and a clear bit means that no map follows for its 16
  // bytes. With index 6, bit 1 of the map adds byte 97. Bytes are added in ascending order, which
  // is how the move-to-front list must start.
  if ((d->used_groups >> (15 - d->index)) & 1) {
    if (!need(r, 16)) return kBitsShort;
    const uint32_t used = static_cast<uint32_t>(take(r, 16));
    for (uint32_t bit = 0; bit < 16; ++bit) {
      if ((used >> (15 - bit)) & 1) d->in_use[d->in_use_count++] = static_cast<uint8_t>(d->index * 16 + bit);
    }
  }
  if (++d->index < 16) return 0;
  if (d->in_use_count == 0) return fail_data("a block that uses no byte");
  // Two run digits and the end mark are added, while position 0 needs no symbol. With 4 bytes in
  // use there are 6 symbols: 0 and 1 are run digits, 2 to 4 mean positions 1 to 3, and 5 ends the
  // block.
  d->symbol_count = static_cast<uint16_t>(d->in_use_count + 2);
  d->state = Bzip2State::table_counts;
  return 0;
}

int table_counts(Reader r) {
  if (!need(r, 18)) return kBitsShort;
  Bzip2Decoder* d = r.d;
  d->group_count = static_cast<uint8_t>(take(r, 3));
  d->selector_count = static_cast<uint16_t>(take(r, 15));
  if (d->group_count < 2 || d->group_count > kBzip2MaxGroups) {
    return fail_data("a Huffman table count outside 2 to 6");
  }
  if (d->selector_count == 0) return fail_data("a block without selectors");
  for (uint8_t i = 0; i < kBzip2MaxGroups; ++i) d->mtf[i] = i;
  d->index = 0;
  d->state = Bzip2State::selectors;
  return 0;
}

// Reads one table number as a count of 1 bits closed by a 0, then moves it to the front. With the
// list 0, 1, 2, the bits 110 pick position 2, giving table 2 and the list 2, 0, 1.
int selector(Reader r) {
  Bzip2Decoder* d = r.d;
  uint32_t position = 0;
  for (;;) {
    if (!need(r, 1)) return kBitsShort;
    if (take(r, 1) == 0) break;
    if (++position >= d->group_count) return fail_data("a selector past the tables");
  }
  const uint8_t value = d->mtf[position];
  memmove(d->mtf + 1, d->mtf, position);
  d->mtf[0] = value;
  // Selectors past the most a block can use are read and dropped.
  if (d->index < kBzip2MaxSelectors) d->selectors[d->index] = value;
  if (++d->index < d->selector_count) return 0;
  // Clamped only after the surplus has been read, so the bit position is right and symbol_item
  // stays inside the array.
  if (d->selector_count > kBzip2MaxSelectors) d->selector_count = kBzip2MaxSelectors;
  d->group = 0;
  d->state = Bzip2State::length_start;
  return 0;
}

// The list that ordered table numbers is reused for the block's bytes, so this must wait until all
// selectors are decoded.
void start_symbols(Bzip2Decoder* d) {
  memcpy(d->mtf, d->in_use, d->in_use_count);
  d->selector_index = 0;
  d->group_left = 0;
  d->block_size = 0;
  d->run = 0;
  d->run_digit = 1;
  d->state = Bzip2State::symbols;
}

// Handles one step of a code length: 10 adds one, 11 subtracts one, and 0 settles it for the
// current symbol. The length carries over to the next symbol: from 5, the bits 10 10 0 store 7,
// and the next symbol starts at 7.
int length_delta(Reader r) {
  Bzip2Decoder* d = r.d;
  if (!need(r, 1)) return kBitsShort;
  if (take(r, 1) != 0) {
    if (!need(r, 1)) return kBitsShort;
    d->length = static_cast<uint8_t>(take(r, 1) != 0 ? d->length - 1 : d->length + 1);
    if (d->length < 1 || d->length > kMaxCodeLength) return fail_data("a code length outside 1 to 20");
    return 0;
  }
  d->lengths[d->group][d->index] = d->length;
  if (++d->index < d->symbol_count) return 0;
  if (build_code(&d->codes[d->group], d->lengths[d->group], d->symbol_count) != 0) return 1;
  if (++d->group < d->group_count) {
    d->state = Bzip2State::length_start;
  } else {
    start_symbols(d);
  }
  return 0;
}

int length_start(Reader r) {
  if (!need(r, 5)) return kBitsShort;
  r.d->length = static_cast<uint8_t>(take(r, 5));
  if (r.d->length < 1 || r.d->length > kMaxCodeLength) {
    return fail_data("a code length outside 1 to 20");
  }
  r.d->index = 0;
  r.d->state = Bzip2State::length_delta;
  return 0;
}

// Writes out the pending run as copies of the front byte. It must come before the list changes or
// the block ends. Comparing by subtraction cannot wrap, because block_size never exceeds
// block_limit.
int flush_run(Bzip2Decoder* d) {
  if (d->run == 0) return 0;
  if (d->block_limit - d->block_size < d->run) return fail_data("a block larger than its level");
  for (uint32_t i = 0; i < d->run; ++i) d->block[d->block_size++] = d->mtf[0];
  d->run = 0;
  d->run_digit = 1;
  return 0;
}

// Links each byte of the block to the next one of the inverse sort.
int start_output(Bzip2Decoder* d) {
  // This also rejects an empty block, for which no origin is small enough.
  if (d->origin >= d->block_size) return fail_data("a block's origin past its end");
  uint32_t starts[256] = {};
  for (uint32_t i = 0; i < d->block_size; ++i) ++starts[d->block[i] & 0xFF];
  // Turns the counts into the first sorted position of each byte value, which is the number of
  // smaller bytes in the block.
  for (uint32_t b = 0, sum = 0; b < 256; ++b) {
    const uint32_t count = starts[b];
    starts[b] = sum;
    sum += count;
  }
  // The link goes above the byte already there, so the low 8 bits stay readable for later turns.
  // For the bytes b, a, b, the entries 0, 1 and 2 get the links 1, 0 and 2.
  for (uint32_t i = 0; i < d->block_size; ++i) d->block[starts[d->block[i] & 0xFF]++] |= i << 8;
  d->walk = d->block[d->origin] >> 8;
  d->walk_left = d->block_size;
  // No byte equals 256, so the first one always starts a new count.
  d->last_byte = 256;
  d->same_count = 0;
  d->repeat_left = 0;
  d->running_crc = 0xFFFFFFFF;
  d->state = Bzip2State::output;
  return 0;
}

int symbol_item(Reader r) {
  Bzip2Decoder* d = r.d;
  // The selector position is advanced in locals and stored only after a symbol is decoded;
  // otherwise a retry after short input would skip a selector. The stored index is one past the
  // selector in use.
  uint16_t selector_index = d->selector_index;
  uint8_t left = d->group_left;
  if (left == 0) {
    if (selector_index == d->selector_count) return fail_data("a block longer than its selectors");
    ++selector_index;
    left = kGroupSymbols;
  }
  uint32_t symbol = 0;
  const int status = decode_symbol(&d->codes[d->selectors[selector_index - 1]], &d->input, r.s, &symbol);
  if (status != 0) return status;
  d->selector_index = selector_index;
  d->group_left = static_cast<uint8_t>(left - 1);
  if (symbol <= kRunB) {
    // Digits double in weight, and symbol 1 counts twice its digit: the symbols 0, 1 give 1 + 4 =
    // 5 copies. Stopping once the digit passes the block limit keeps the sum far below 32 bits.
    if (d->run_digit > d->block_limit) return fail_data("a block larger than its level");
    d->run += d->run_digit << symbol;
    d->run_digit <<= 1;
    return 0;
  }
  if (flush_run(d) != 0) return 1;
  if (symbol == d->symbol_count - 1u) return start_output(d);
  // A repeat of the front byte is coded as a run, so symbol 2 means position 1.
  const uint32_t position = symbol - 1;
  const uint8_t value = d->mtf[position];
  memmove(d->mtf + 1, d->mtf, position);
  d->mtf[0] = value;
  if (d->block_size == d->block_limit) return fail_data("a block larger than its level");
  d->block[d->block_size++] = value;
  return 0;
}

uint32_t crc_byte(uint32_t crc, uint8_t byte) {
  return crc << 8 ^ kCrcTable.entries[(crc >> 24) ^ byte];
}

// Hands out the block's bytes; at its end checks its CRC. The state is
// worked on in locals: the output bytes may alias anything.
int output(Bzip2Decoder* d, DecodeStep* s) {
  const uint32_t* block = d->block;
  uint8_t* out = s->out;
  size_t used = s->out_used;
  const size_t size = s->out_size;
  uint32_t crc = d->running_crc;
  uint32_t walk = d->walk;
  uint32_t walk_left = d->walk_left;
  uint32_t last = d->last_byte;
  uint32_t same = d->same_count;
  uint32_t repeat = d->repeat_left;
  for (;;) {
    if (repeat > 0) {
      if (used == size) break;
      --repeat;
      out[used++] = static_cast<uint8_t>(last);
      crc = crc_byte(crc, static_cast<uint8_t>(last));
      continue;
    }
    if (walk_left == 0) break;
    // A run's count is taken even with no room left: a block may end in
    // four equal bytes and a count of none, after its last byte is out.
    if (same != 4 && used == size) break;
    const uint32_t link = block[walk];
    walk = link >> 8;
    --walk_left;
    const uint8_t byte = static_cast<uint8_t>(link);
    if (same == 4) {
      // After four equal bytes the next one is a count of further copies: a, a, a, a, 3 gives
      // seven. The count of equals restarts at 0, so the copies do not add to a new run.
      repeat = byte;
      same = 0;
      continue;
    }
    same = byte == last ? same + 1 : 1;
    last = byte;
    out[used++] = byte;
    crc = crc_byte(crc, byte);
  }
  s->out_used = used;
  d->running_crc = crc;
  d->walk = walk;
  d->walk_left = walk_left;
  d->last_byte = static_cast<uint16_t>(last);
  d->same_count = static_cast<uint8_t>(same);
  d->repeat_left = static_cast<uint8_t>(repeat);
  // Bytes are still owed, so the state stays at output and the next call resumes from the saved
  // fields.
  if (walk_left > 0 || repeat > 0) return 0;
  if (~crc != d->block_crc) return fail("BZip2 block CRC mismatch");
  // The combined value is rotated left by one bit before each block's CRC is mixed in, which makes
  // the order of blocks matter.
  d->stream_crc = (d->stream_crc << 1 | d->stream_crc >> 31) ^ d->block_crc;
  d->state = Bzip2State::block_magic;
  return 0;
}

int stream_crc(Reader r) {
  if (!need(r, 32)) return kBitsShort;
  if (take(r, 32) != r.d->stream_crc) return fail("BZip2 stream CRC mismatch");
  // A following stream begins on a byte boundary, so the padding bits are dropped first.
  bits_align<kOrder>(&r.d->input);
  r.d->state = Bzip2State::between_streams;
  return 0;
}

// Another stream may follow.
int between_streams(Reader r) {
  // Only the true end of input finishes decoding. Any byte left over is read as a new stream
  // header and fails if the signature is not there.
  if (r.d->input.count == 0 && r.s->in_used == r.s->in_size) {
    if (!r.s->in_end) return kBitsShort;
    r.d->state = Bzip2State::done;
    return 0;
  }
  r.d->state = Bzip2State::stream_header;
  return 0;
}

int item(Reader r) {
  Bzip2Decoder* d = r.d;
  switch (d->state) {
    case Bzip2State::stream_header:
      return stream_header(r);
    case Bzip2State::block_magic:
      return block_magic(r);
    case Bzip2State::block_crc:
      if (!need(r, 32)) return kBitsShort;
      d->block_crc = static_cast<uint32_t>(take(r, 32));
      d->state = Bzip2State::block_origin;
      return 0;
    case Bzip2State::block_origin:
      return block_origin(r);
    case Bzip2State::used_groups:
      if (!need(r, 16)) return kBitsShort;
      d->used_groups = static_cast<uint16_t>(take(r, 16));
      d->index = 0;
      d->in_use_count = 0;
      d->state = Bzip2State::used_bytes;
      return 0;
    case Bzip2State::used_bytes:
      return used_bytes(r);
    case Bzip2State::table_counts:
      return table_counts(r);
    case Bzip2State::selectors:
      return selector(r);
    case Bzip2State::length_start:
      return length_start(r);
    case Bzip2State::length_delta:
      return length_delta(r);
    case Bzip2State::symbols:
      return symbol_item(r);
    case Bzip2State::output:
      return output(d, r.s);
    case Bzip2State::stream_crc:
      return stream_crc(r);
    case Bzip2State::between_streams:
      return between_streams(r);
    case Bzip2State::done:
      break;
  }
  return 0;
}

}  // namespace

void bzip2_decoder_init(Bzip2Decoder* decoder) { *decoder = Bzip2Decoder{}; }

int bzip2_decode_step(Bzip2Decoder* decoder, DecodeStep* step) {
  decode_step_reset(step);
  const Reader reader{decoder, step};
  while (decoder->state != Bzip2State::done) {
    // Output reads no bits, so it runs without a mark. If the state is unchanged afterwards, the
    // caller's buffer is full.
    if (decoder->state == Bzip2State::output) {
      if (output(decoder, step) != 0) return 1;
      if (decoder->state == Bzip2State::output) break;  // no room left
      continue;
    }
    const BitMark mark = bits_mark(&decoder->input, step);
    const int status = item(reader);
    if (status == 1) return 1;
    if (status == kBitsShort) {
      bits_roll_back(&decoder->input, step, mark);
      // With no more input to come, a retry could never succeed, so running short becomes a
      // failure.
      if (step->in_end) return fail_data("the stream ends early");
      step->needs_input = true;
      break;
    }
  }
  bits_give_back<kOrder>(&decoder->input, step);
  return 0;
}

bool bzip2_finished(const Bzip2Decoder* decoder) { return decoder->state == Bzip2State::done; }

// Clearing the record also drops the block pointer, so a second call frees nothing.
void bzip2_decoder_free(Bzip2Decoder* decoder) {
  free(decoder->block);
  *decoder = Bzip2Decoder{};
}
