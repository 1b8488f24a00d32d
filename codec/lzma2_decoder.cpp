// LZMA2 is read chunk by chunk: the program parses the chunk headers and
// drives the SDK's incremental LZMA decoder itself, copying stored chunks
// into the output and into the decoder's dictionary ring.
#include "codec/lzma2_decoder.h"

#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kMaxLzma2Dictionary = 0x8000000;
constexpr uint8_t kDictionaryBytes = 40;          // byte 40 stands for 4 GiB - 1
constexpr uint8_t kMaxPropertiesByte = 224;       // 9 * 5 * 5 - 1
constexpr uint8_t kStoredChunkProperties = 0x5D;  // lc 3, lp 0, pb 2

struct Lzma2Walk {
  const uint8_t* packed;
  uint64_t packed_size;
  uint8_t dictionary;
  uint8_t* output;
  uint64_t output_size;
  CLzmaDec decoder;
  bool decoder_exists;
  // Set once an LZMA chunk has reset the probabilities; before that a chunk
  // that keeps them would decode from garbage.
  bool state_initialized;
  uint64_t position;
  uint64_t total;

  uint8_t dictionary_byte() const { return dictionary; }
  uint64_t packed_left() const { return packed_size - position; }
  uint64_t output_left() const { return output_size - total; }
  const uint8_t* cursor() const { return packed + position; }
};

// The next decode restarts the range coder; reset_dictionary also empties
// the dictionary, reset_state the probabilities, repeat distances and state.
void reset_chunk(CLzmaDec* decoder, bool reset_dictionary, bool reset_state) {
  LzmaDec_InitDicAndState(decoder, reset_dictionary ? True : False, reset_state ? True : False);
  // A dictionary reset also asks this SDK release for a state reset; a chunk
  // that keeps its state must not inherit that request from a stored chunk.
  if (!reset_dictionary && !reset_state) decoder->needInitState = 0;
}

void copy_into_dictionary(CLzmaDec* decoder, const uint8_t* source, uint64_t remaining) {
  while (remaining > 0) {
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    uint64_t n = decoder->dicBufSize - decoder->dicPos;
    if (n > remaining) n = remaining;
    memcpy(decoder->dic + decoder->dicPos, source, n);
    decoder->dicPos += n;
    decoder->processedPos += static_cast<UInt32>(n);
    if (decoder->processedPos >= decoder->prop.dicSize) {
      decoder->checkDicSize = decoder->prop.dicSize;
    }
    source += n;
    remaining -= n;
  }
}

int decode_stored_chunk(Lzma2Walk* walk, uint8_t control, uint64_t* chunk_size) {
  if (walk->packed_left() < 2) return fail("truncated LZMA2 uncompressed chunk");
  const uint64_t size = ((uint64_t{walk->cursor()[0]} << 8) | walk->cursor()[1]) + 1;
  walk->position += 2;
  if (size > walk->packed_left() || size > walk->output_left()) {
    return fail("invalid LZMA2 uncompressed chunk size");
  }
  if (!walk->decoder_exists) {
    if (lzma2_allocate_decoder(&walk->decoder, walk->dictionary_byte(), kStoredChunkProperties) !=
        SZ_OK) {
      return fail("cannot allocate LZMA2 dictionary");
    }
    reset_chunk(&walk->decoder, true, true);
    walk->decoder_exists = true;
  } else if (control == 0x01) {
    reset_chunk(&walk->decoder, true, true);
  }
  memcpy(walk->output + walk->total, walk->cursor(), size);
  copy_into_dictionary(&walk->decoder, walk->cursor(), size);
  walk->position += size;
  *chunk_size = size;
  return 0;
}

int set_up_new_properties(Lzma2Walk* walk) {
  if (walk->packed_left() == 0) return fail("missing LZMA2 reset properties");
  const uint8_t properties = *walk->cursor();
  walk->position += 1;
  const bool existed = walk->decoder_exists;
  if (lzma2_allocate_decoder(&walk->decoder, walk->dictionary_byte(), properties) != SZ_OK) {
    return fail("cannot allocate LZMA2 dictionary");
  }
  if (!existed) {
    walk->decoder.processedPos = 0;
    walk->decoder.checkDicSize = 0;
  }
  walk->decoder_exists = true;
  return 0;
}

int decode_lzma_chunk(Lzma2Walk* walk, uint8_t control, uint64_t* chunk_size) {
  if (walk->packed_left() < 4) return fail("truncated LZMA2 compressed chunk header");
  const uint8_t* header = walk->cursor();
  const uint64_t unpacked =
      ((uint64_t{control & 0x1Fu} << 16) | (uint64_t{header[0]} << 8) | header[1]) + 1;
  const uint64_t packed = ((uint64_t{header[2]} << 8) | header[3]) + 1;
  walk->position += 4;
  if (unpacked > walk->output_left()) return fail("invalid LZMA2 uncompressed size");
  if (control >= 0xC0 && set_up_new_properties(walk) != 0) return 1;
  const bool resets_state = control >= 0xA0;
  if (!walk->decoder_exists || (!resets_state && !walk->state_initialized)) {
    return fail("LZMA2 compressed chunk has no initialized state");
  }
  reset_chunk(&walk->decoder, control >= 0xE0, resets_state);
  if (resets_state) walk->state_initialized = true;
  if (packed > walk->packed_left()) return fail("truncated LZMA2 compressed data");

  SizeT out_length = unpacked;
  SizeT in_length = packed;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result = LzmaDec_DecodeToBuf(&walk->decoder, walk->output + walk->total, &out_length,
                                          walk->cursor(), &in_length, LZMA_FINISH_ANY, &status);
  if (result != SZ_OK || in_length != packed || out_length != unpacked)
    return fail_format("LZMA2 chunk 0x%02x failed: r=%d in=%llu/%llu out=%llu/%llu s=%d", control,
                       result, static_cast<unsigned long long>(in_length),
                       static_cast<unsigned long long>(packed),
                       static_cast<unsigned long long>(out_length),
                       static_cast<unsigned long long>(unpacked), static_cast<int>(status));
  walk->position += packed;
  *chunk_size = unpacked;
  return 0;
}

int walk_chunks(Lzma2Walk* walk) {
  if (walk->packed_size == 0) return fail("LZMA2 stream has no end marker");
  for (;;) {
    const uint8_t control = *walk->cursor();
    walk->position += 1;
    if (control == 0x00) {
      if (walk->position == walk->packed_size && walk->total == walk->output_size) return 0;
      return fail("invalid LZMA2 stream end");
    }
    uint64_t chunk_size = 0;
    if (control <= 0x02) {
      if (decode_stored_chunk(walk, control, &chunk_size) != 0) return 1;
    } else if (control < 0x80) {
      return fail("invalid LZMA2 control byte");
    } else if (decode_lzma_chunk(walk, control, &chunk_size) != 0) {
      return 1;
    }
    walk->total += chunk_size;
    if (walk->position >= walk->packed_size) return fail("LZMA2 stream has no end marker");
  }
}

}  // namespace

uint32_t lzma2_dictionary_size(uint8_t dictionary_byte) {
  return (2u | (dictionary_byte & 1u)) << (dictionary_byte / 2 + 11);
}

SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte, uint8_t properties_byte) {
  if (dictionary_byte >= kDictionaryBytes) {
    set_error("unsupported LZMA2 dictionary property");
    return SZ_ERROR_UNSUPPORTED;
  }
  const uint32_t dictionary_size = lzma2_dictionary_size(dictionary_byte);
  if (dictionary_size > kMaxLzma2Dictionary || properties_byte > kMaxPropertiesByte) {
    set_error("unsupported LZMA2 properties");
    return SZ_ERROR_UNSUPPORTED;
  }
  uint8_t props[LZMA_PROPS_SIZE] = {properties_byte};
  store_le32(props + 1, dictionary_size);
  return LzmaDec_Allocate(decoder, props, LZMA_PROPS_SIZE, sdk_allocator());
}

int decode_lzma2(const uint8_t* packed, uint64_t packed_size, uint8_t dictionary_byte,
                 uint8_t* output, uint64_t output_size) {
  Lzma2Walk walk{};
  walk.packed = packed;
  walk.packed_size = packed_size;
  walk.dictionary = dictionary_byte;
  walk.output = output;
  walk.output_size = output_size;
  LzmaDec_Construct(&walk.decoder);
  walk.decoder.dicPos = 0;
  const int result = walk_chunks(&walk);
  // Releasing a decoder that never got a buffer does nothing.
  LzmaDec_Free(&walk.decoder, sdk_allocator());
  return result;
}
