/*
 * Reads chunk headers and brings an LZMA decoder's state in line with chunk starts and stored
 * data. Stored bytes bypass the decoder, so their copy also advances the position fields that
 * later matches depend on.
 */
#include "codec/lzma2_chunk.h"

#include "platform/platform.h"

bool lzma2_read_chunk_header(const uint8_t* data, size_t available, Lzma2ChunkHeader* header) {
  if (available == 0) return false;
  const uint8_t control = data[0];
  *header = Lzma2ChunkHeader{control, 0, 0, 0, 0};
  if (control == 0x01 || control == 0x02) {
    if (available < 3) return false;
    header->header_size = 3;
    header->unpacked = ((uint64_t{data[1]} << 8) | data[2]) + 1;
    header->packed = header->unpacked;
    return true;
  }
  if (control < 0x80) return false;
  header->header_size = control >= 0xC0 ? 6 : 5;
  if (available < header->header_size) return false;
  // The control byte's low five bits top a 21-bit size less one: 0xE1, 0, 0 gives 0x10000 + 1 =
  // 65537.
  header->unpacked = ((uint64_t{control & 0x1Fu} << 16) | (uint64_t{data[1]} << 8) | data[2]) + 1;
  header->packed = ((uint64_t{data[3]} << 8) | data[4]) + 1;
  if (control >= 0xC0) header->properties = data[5];
  return true;
}

void lzma2_reset_chunk(CLzmaDec* decoder, bool reset_dictionary, bool reset_state) {
  LzmaDec_InitDicAndState(decoder, reset_dictionary ? True : False, reset_state ? True : False);
  // A dictionary reset also asks this SDK release for a state reset; a chunk
  // that keeps its state must not inherit that request from a stored chunk.
  if (!reset_dictionary && !reset_state) decoder->needInitState = 0;
}

void lzma2_copy_into_dictionary(CLzmaDec* decoder, const uint8_t* source, uint64_t remaining) {
  while (remaining > 0) {
    // Wrapping waits until there is more to write, so a dictionary filled exactly leaves dicPos at
    // its end, which lzma2_decode_block compares with the output size.
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    uint64_t n = decoder->dicBufSize - decoder->dicPos;
    if (n > remaining) n = remaining;
    memcpy(decoder->dic + decoder->dicPos, source, n);
    decoder->dicPos += n;
    decoder->processedPos += static_cast<UInt32>(n);
    // Once a full dictionary has gone by, distances are checked against its size rather than
    // against the bytes so far.
    if (decoder->processedPos >= decoder->prop.dicSize) {
      decoder->checkDicSize = decoder->prop.dicSize;
    }
    source += n;
    remaining -= n;
  }
}
