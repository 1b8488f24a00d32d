#include "codec/lzma_decoder.h"

#include "codec/lzma_failure.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr char kLzmaFailure[] = "LZMA decode failed: %s (in=%llu/%llu out=%llu/%llu)";

}  // namespace

int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output, uint64_t output_size) {
  SizeT out_length = output_size;
  SizeT in_length = packed_size;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // Finishing at the end lets the decoder read an end marker that follows the
  // last byte; a stream without one ends with the range coder at rest.
  const SRes result = LzmaDecode(output, &out_length, packed, &in_length, properties,
                                 LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, sdk_allocator());
  const bool finished =
      status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  if (result == SZ_OK && finished && in_length == packed_size && out_length == output_size)
    return 0;
  const char* words = result == SZ_OK && finished && out_length == output_size
                          ? lzma_failure_words(SZ_OK, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
                          : lzma_failure_words(result, status);
  return fail_format(kLzmaFailure, words, static_cast<unsigned long long>(in_length),
                     static_cast<unsigned long long>(packed_size),
                     static_cast<unsigned long long>(out_length),
                     static_cast<unsigned long long>(output_size));
}

namespace {

int stream_failure(const LzmaStream* stream, const char* words) {
  return fail_format(kLzmaFailure, words, static_cast<unsigned long long>(stream->input.consumed()),
                     static_cast<unsigned long long>(stream->input.total),
                     static_cast<unsigned long long>(stream->produced),
                     static_cast<unsigned long long>(stream->unpack_size));
}

int stream_failure(const LzmaStream* stream, SRes result, ELzmaStatus status) {
  return stream_failure(stream, lzma_failure_words(result, status));
}

// The output is complete: what is left of the input may be an end marker and
// nothing else.
int finish_stream(LzmaStream* stream) {
  for (;;) {
    if (stream->input.available() == 0 && byte_input_fill(&stream->input, 1) != 0) return 1;
    SizeT in_length = stream->input.available();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToDic(&stream->decoder, stream->decoder.dicPos, stream->input.data(),
                            &in_length, LZMA_FINISH_END, &status);
    stream->input.consume(in_length);
    if (result != SZ_OK) return stream_failure(stream, result, status);
    const bool finished = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                          status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
    if (finished) {
      if (!stream->input.exhausted()) {
        return stream_failure(stream, SZ_OK, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
      }
      stream->ended = true;
      return 0;
    }
    if (status != LZMA_STATUS_NEEDS_MORE_INPUT) return stream_failure(stream, result, status);
    if (stream->input.available() != 0 || stream->input.exhausted()) {
      return stream_failure(stream, SZ_ERROR_INPUT_EOF, status);
    }
  }
}

}  // namespace

int lzma_stream_init(LzmaStream* stream, const uint8_t properties[LZMA_PROPS_SIZE],
                     uint64_t unpack_size, ByteSource source, uint64_t input_size) {
  LzmaDec_Construct(&stream->decoder);
  stream->unpack_size = unpack_size;
  if (byte_input_from_source(&stream->input, source, input_size) != 0) return 1;
  uint8_t ring_properties[LZMA_PROPS_SIZE];
  memcpy(ring_properties, properties, LZMA_PROPS_SIZE);
  store_le32(ring_properties + 1, ring_size_for(load_le32(properties + 1), unpack_size));
  const SRes result =
      LzmaDec_Allocate(&stream->decoder, ring_properties, LZMA_PROPS_SIZE, sdk_allocator());
  if (result == SZ_ERROR_MEM) {
    return fail_dictionary_memory(load_le32(ring_properties + 1), stream->name);
  }
  if (result != SZ_OK) return stream_failure(stream, result, LZMA_STATUS_NOT_SPECIFIED);
  stream->decoder_allocated = true;
  LzmaDec_Init(&stream->decoder);
  return 0;
}

int lzma_stream_pull(LzmaStream* stream, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  CLzmaDec* decoder = &stream->decoder;
  while (!stream->ended) {
    if (stream->produced == stream->unpack_size) return finish_stream(stream);
    if (*produced > 0 || capacity == 0) return 0;
    if (stream->input.available() == 0 && byte_input_fill(&stream->input, 1) != 0) return 1;
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    const uint64_t left = stream->unpack_size - stream->produced;
    uint64_t room = decoder->dicBufSize - decoder->dicPos;
    if (room > capacity) room = capacity;
    const bool last = room >= left;
    if (last) room = left;
    const SizeT start = decoder->dicPos;
    SizeT in_length = stream->input.available();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToDic(decoder, start + static_cast<SizeT>(room), stream->input.data(),
                            &in_length, last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    stream->input.consume(in_length);
    const size_t count = decoder->dicPos - start;
    memcpy(out, decoder->dic + start, count);
    *produced = count;
    stream->produced += count;
    if (result != SZ_OK) return stream_failure(stream, result, status);
    if (count > 0 || in_length > 0) continue;
    // No progress: an end marker before the end, or the input ran out.
    const bool needs_input = status == LZMA_STATUS_NEEDS_MORE_INPUT;
    if (needs_input && stream->input.available() == 0 && !stream->input.exhausted()) continue;
    return stream_failure(stream, needs_input ? SZ_ERROR_INPUT_EOF : result, status);
  }
  return 0;
}

void lzma_stream_free(LzmaStream* stream) {
  if (stream->decoder_allocated) LzmaDec_Free(&stream->decoder, sdk_allocator());
  stream->decoder_allocated = false;
  byte_input_free(&stream->input);
}
