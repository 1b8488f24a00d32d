#include "codec/lzma2_block_decoder.h"

#include "base/endian.h"
#include "codec/lzma2_chunk.h"
#include "platform/platform.h"

namespace {

bool take_properties(CLzmaDec* decoder, uint8_t properties, uint32_t ring_size) {
  uint8_t props[LZMA_PROPS_SIZE] = {properties};
  store_le32(props + 1, ring_size);
  CLzmaProps decoded;
  if (LzmaProps_Decode(&decoded, props, LZMA_PROPS_SIZE) != SZ_OK) return false;
  // The walk let in only properties of the probabilities allocated.
  decoder->prop = decoded;
  return true;
}

// The chunk's packed bytes in pieces as the stream's decoder would take
// them: all of them, and exactly its unpacked size out.
bool decode_lzma_chunk(CLzmaDec* decoder, const uint8_t* packed, uint64_t packed_size,
                       uint64_t unpacked) {
  const SizeT end = decoder->dicPos + static_cast<SizeT>(unpacked);
  for (;;) {
    SizeT in_length = static_cast<SizeT>(packed_size);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SizeT start = decoder->dicPos;
    if (LzmaDec_DecodeToDic(decoder, end, packed, &in_length, LZMA_FINISH_ANY, &status) !=
        SZ_OK) {
      return false;
    }
    packed += in_length;
    packed_size -= in_length;
    if (decoder->dicPos == end && packed_size == 0) return true;
    if (decoder->dicPos == start && in_length == 0) return false;
  }
}

bool decode_chunk(Lzma2BlockJob* job, const Lzma2ChunkHeader& header, const uint8_t* payload) {
  CLzmaDec* decoder = &job->decoder;
  const uint8_t control = header.control;
  if (control <= 0x02) {
    if (control == 0x01) lzma2_reset_chunk(decoder, true, true);
    lzma2_copy_into_dictionary(decoder, payload, header.packed);
    return true;
  }
  if (control >= 0xC0 && !take_properties(decoder, header.properties, job->ring_size)) {
    return false;
  }
  lzma2_reset_chunk(decoder, control >= 0xE0, control >= 0xA0);
  return decode_lzma_chunk(decoder, payload, header.packed, header.unpacked);
}

}  // namespace

void lzma2_decode_block(Lzma2BlockJob* job) {
  job->decoded = false;
  CLzmaDec* decoder = &job->decoder;
  decoder->dic = job->output;
  decoder->dicBufSize = static_cast<SizeT>(job->output_size);
  decoder->dicPos = 0;
  for (uint64_t at = 0; at < job->input_size;) {
    // Once a chunk: a stop leaves the block to the stream's decoder (asking
    // also renews an application processor's translations).
    if (TarnelJobStopRequested() != 0) return;
    Lzma2ChunkHeader header;
    const uint64_t left = job->input_size - at;
    if (!lzma2_read_chunk_header(job->input + at, left < 8 ? left : 8, &header)) return;
    if (header.header_size + header.packed > left) return;
    if (header.unpacked > job->output_size - decoder->dicPos) return;
    if (!decode_chunk(job, header, job->input + at + header.header_size)) return;
    at += header.header_size + header.packed;
  }
  job->decoded = decoder->dicPos == job->output_size;
}
