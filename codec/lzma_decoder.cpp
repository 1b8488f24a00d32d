/*
 * Decodes LZMA1 as a node that pulls packed bytes from another node. Each pull lets the SDK decode
 * into its dictionary ring and copies the new bytes to the caller, one piece at a time. Once
 * unpack_size bytes are out, the same pull goes on to check that the packed data ends there too.
 */
#include "codec/lzma_decoder.h"

#include "base/endian.h"
#include "base/printf_values.h"
#include "codec/byte_input.h"
#include "codec/lzma_failure.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

struct LzmaStream {
  const char* name;  // what the data belongs to, for messages
  CLzmaDec decoder;
  bool decoder_allocated;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  // Set by finish_stream once the tail is checked; later pulls then give zero bytes without
  // failing.
  bool ended;
};

struct LzmaNode {
  // Must stay first, since free_lzma hands this pointer to free as the block's address.
  CoderNode base;
  LzmaStream stream;
};

int stream_failure(const LzmaStream* stream, SRes result, ELzmaStatus status) {
  return fail_format("LZMA decode failed: %s (in=%llu/%llu out=%llu/%llu)",
                     lzma_failure_words(result, status), as_ull(stream->input.consumed()),
                     as_ull(stream->input.total), as_ull(stream->produced),
                     as_ull(stream->unpack_size));
}

// The output is complete: what is left of the input may be an end marker and
// nothing else.
int finish_stream(LzmaStream* stream) {
  for (;;) {
    if (stream->input.available() == 0 && byte_input_fill(&stream->input, 1) != 0) return 1;
    SizeT in_length = stream->input.available();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // With the limit at dicPos the decoder has no room to write, so it can only check the end or
    // read an end marker.
    const SRes result =
        LzmaDec_DecodeToDic(&stream->decoder, stream->decoder.dicPos, stream->input.data(),
                            &in_length, LZMA_FINISH_END, &status);
    stream->input.consume(in_length);
    if (result != SZ_OK) return stream_failure(stream, result, status);
    const bool finished = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                          status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
    if (finished) {
      if (!stream->input.exhausted()) {
        // This status is passed because lzma_failure_words turns it into the words for packed data
        // past the end.
        return stream_failure(stream, SZ_OK, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
      }
      stream->ended = true;
      return 0;
    }
    if (status != LZMA_STATUS_NEEDS_MORE_INPUT) return stream_failure(stream, result, status);
    // The decoder wants more but left bytes untaken or has no source left, so another turn could
    // not help. Otherwise the loop refills and tries again.
    if (stream->input.available() != 0 || stream->input.exhausted()) {
      return stream_failure(stream, SZ_ERROR_INPUT_EOF, status);
    }
  }
}

int lzma_stream_init(LzmaStream* stream, const uint8_t properties[LZMA_PROPS_SIZE],
                     uint64_t unpack_size, CoderNode* input, const char* name) {
  stream->name = name;
  // Clears the buffer pointers, which LzmaDec_Allocate inspects before it allocates.
  LzmaDec_Construct(&stream->decoder);
  stream->unpack_size = unpack_size;
  if (byte_input_from_source(&stream->input, input) != 0) return 1;
  uint8_t ring_properties[LZMA_PROPS_SIZE];
  memcpy(ring_properties, properties, LZMA_PROPS_SIZE);
  // Only the copy gets the smaller ring: a 64 MiB dictionary over 1000000 bytes of output asks for
  // 1000000 bytes, and the caller's properties stay as they were.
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
    // Tested before the return below, so the pull that gives the last byte also checks the tail,
    // and an empty output is checked even with capacity 0.
    if (stream->produced == stream->unpack_size) return finish_stream(stream);
    if (*produced > 0 || capacity == 0) return 0;
    if (stream->input.available() == 0 && byte_input_fill(&stream->input, 1) != 0) return 1;
    // At the ring's end decoding goes on from its start, over the oldest bytes, which earlier
    // turns copied out.
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    const uint64_t left = stream->unpack_size - stream->produced;
    uint64_t room = decoder->dicBufSize - decoder->dicPos;
    if (room > capacity) room = capacity;
    // With 96 bytes up to the ring's end, a capacity of 1000 and 50 bytes left, room becomes 50
    // and the decoder is told that the data must end there.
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
    // Input taken without output is progress too, as when the decoder reads its first bytes.
    if (count > 0 || in_length > 0) continue;
    // No progress: an end marker before the end, or the input ran out.
    const bool needs_input = status == LZMA_STATUS_NEEDS_MORE_INPUT;
    if (needs_input && stream->input.available() == 0 && !stream->input.exhausted()) continue;
    return stream_failure(stream, needs_input ? SZ_ERROR_INPUT_EOF : result, status);
  }
  return 0;
}

int pull_lzma(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  return lzma_stream_pull(&node_record<LzmaNode>(node)->stream, out, capacity, produced);
}

void free_lzma(CoderNode* node) {
  LzmaStream* stream = &node_record<LzmaNode>(node)->stream;
  if (stream->decoder_allocated) LzmaDec_Free(&stream->decoder, sdk_allocator());
  byte_input_free(&stream->input);
  free(node);
}

constexpr CoderKind kLzmaKind{pull_lzma, free_lzma};

}  // namespace

NodePtr lzma_node(const uint8_t properties[LZMA_PROPS_SIZE], uint64_t unpack_size,
                  CoderNode* input, const char* name) {
  NodePtr node = new_node<LzmaNode>(&kLzmaKind, unpack_size);
  if (node && lzma_stream_init(&node_record<LzmaNode>(node.get())->stream, properties, unpack_size,
                               input, name) != 0) {
    return NodePtr();
  }
  return node;
}

int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output, uint64_t output_size) {
  NodePtr input = memory_node(packed, packed_size);
  if (!input) return 1;
  // Declared after input, so it is destroyed first, while the node it reads from still exists.
  NodePtr lzma = lzma_node(properties, output_size, input.get());
  if (!lzma) return 1;
  return node_pull_exactly(lzma.get(), output, output_size);
}
