// LZMA2 is read chunk by chunk: the program parses the chunk headers and
// drives the SDK's incremental LZMA decoder itself, copying stored chunks
// into the output and into the decoder's dictionary ring. The walk goes
// piece by piece, so that a caller holds the ring and small buffers only.
#include "codec/lzma2_decoder.h"

#include "base/endian.h"
#include "base/printf_values.h"
#include "codec/lzma2_block.h"
#include "codec/lzma2_chunk.h"
#include "codec/lzma2_parallel.h"
#include "codec/lzma_failure.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kLargestDictionaryByte = 40;    // stands for 4 GiB - 1
constexpr uint8_t kMaxPropertiesByte = 224;       // 9 * 5 * 5 - 1

struct Lzma2Stream {
  const char* name;  // what the data belongs to, for messages
  CLzmaDec decoder;
  bool decoder_exists;
  // Set once an LZMA chunk has reset the probabilities; before that a chunk
  // that keeps them would decode from garbage.
  bool state_initialized;
  uint8_t dictionary_byte;
  uint32_t ring_size;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  uint8_t control;        // of the chunk being read; 0 between chunks
  uint64_t chunk_output;  // bytes of the chunk still to come out
  uint64_t chunk_input;   // LZMA chunk: packed bytes still to go in
  uint64_t chunk_packed;  // LZMA chunk: its packed and unpacked sizes
  uint64_t chunk_unpacked;
  bool ended;
};

struct Lzma2Node {
  CoderNode base;
  Lzma2Stream stream;
  // Independent blocks decoded at once until the stream's decoder takes
  // over; null: the stream's decoder reads its input from the start.
  Lzma2Blocks* blocks;
};

uint64_t packed_left(const Lzma2Stream* stream) {
  return stream->input.total - stream->input.consumed();
}
uint64_t output_left(const Lzma2Stream* stream) { return stream->unpack_size - stream->produced; }

// An unsupported property keeps the message lzma2_allocate_decoder gave it.
int allocate(Lzma2Stream* stream, uint8_t properties) {
  const SRes result = lzma2_allocate_decoder(&stream->decoder, stream->dictionary_byte, properties,
                                             stream->ring_size);
  if (result == SZ_ERROR_MEM) return fail_dictionary_memory(stream->ring_size, stream->name);
  return result == SZ_OK ? 0 : 1;
}

int start_stored_chunk(Lzma2Stream* stream, uint8_t control) {
  if (packed_left(stream) < 2) return fail("truncated LZMA2 uncompressed chunk");
  const uint8_t* header = stream->input.data();
  const uint64_t size = ((uint64_t{header[0]} << 8) | header[1]) + 1;
  stream->input.consume(2);
  if (size > packed_left(stream) || size > output_left(stream)) {
    return fail("invalid LZMA2 uncompressed chunk size");
  }
  if (!stream->decoder_exists) {
    if (allocate(stream, kLzma2StoredProperties) != 0) return 1;
    lzma2_reset_chunk(&stream->decoder, true, true);
    stream->decoder_exists = true;
  } else if (control == 0x01) {
    lzma2_reset_chunk(&stream->decoder, true, true);
  }
  stream->chunk_output = size;
  return 0;
}

int set_up_new_properties(Lzma2Stream* stream) {
  if (packed_left(stream) == 0) return fail("missing LZMA2 reset properties");
  const uint8_t properties = *stream->input.data();
  stream->input.consume(1);
  const bool existed = stream->decoder_exists;
  if (allocate(stream, properties) != 0) return 1;
  if (!existed) {
    stream->decoder.processedPos = 0;
    stream->decoder.checkDicSize = 0;
  }
  stream->decoder_exists = true;
  return 0;
}

int start_lzma_chunk(Lzma2Stream* stream, uint8_t control) {
  if (packed_left(stream) < 4) return fail("truncated LZMA2 compressed chunk header");
  const uint8_t* header = stream->input.data();
  const uint64_t unpacked =
      ((uint64_t{control & 0x1Fu} << 16) | (uint64_t{header[0]} << 8) | header[1]) + 1;
  const uint64_t packed = ((uint64_t{header[2]} << 8) | header[3]) + 1;
  stream->input.consume(4);
  if (unpacked > output_left(stream)) return fail("invalid LZMA2 uncompressed size");
  if (control >= 0xC0 && set_up_new_properties(stream) != 0) return 1;
  const bool resets_state = control >= 0xA0;
  if (!stream->decoder_exists || (!resets_state && !stream->state_initialized)) {
    return fail("LZMA2 compressed chunk has no initialized state");
  }
  lzma2_reset_chunk(&stream->decoder, control >= 0xE0, resets_state);
  if (resets_state) stream->state_initialized = true;
  if (packed > packed_left(stream)) return fail("truncated LZMA2 compressed data");
  stream->chunk_output = unpacked;
  stream->chunk_unpacked = unpacked;
  stream->chunk_input = packed;
  stream->chunk_packed = packed;
  return 0;
}

// Reads the next chunk header, or the end byte. A packed stream that ends
// right after the chunk that completes the output has ended too (7-Zip
// reads such streams); a stream of no chunk at all still needs its end byte.
int start_chunk(Lzma2Stream* stream) {
  if (packed_left(stream) == 0) {
    if (!stream->decoder_exists || output_left(stream) != 0) {
      return fail("LZMA2 stream has no end marker");
    }
    stream->ended = true;
    return 0;
  }
  if (byte_input_fill(&stream->input, kLzma2LongestChunkHeader) != 0) return 1;
  const uint8_t control = *stream->input.data();
  stream->input.consume(1);
  if (control == 0x00) {
    if (packed_left(stream) == 0 && output_left(stream) == 0) {
      stream->ended = true;
      return 0;
    }
    return fail("invalid LZMA2 stream end");
  }
  stream->control = control;
  if (control <= 0x02) return start_stored_chunk(stream, control);
  if (control < 0x80) return fail("invalid LZMA2 control byte");
  return start_lzma_chunk(stream, control);
}

void end_chunk(Lzma2Stream* stream) { stream->control = 0; }

int copy_stored(Lzma2Stream* stream, uint8_t* out, size_t room, size_t* count) {
  if (stream->input.available() == 0 && byte_input_fill(&stream->input, 1) != 0) return 1;
  uint64_t n = stream->chunk_output < room ? stream->chunk_output : room;
  if (n > stream->input.available()) n = stream->input.available();
  memcpy(out, stream->input.data(), n);
  lzma2_copy_into_dictionary(&stream->decoder, stream->input.data(), n);
  stream->input.consume(n);
  stream->chunk_output -= n;
  *count = n;
  if (stream->chunk_output == 0) end_chunk(stream);
  return 0;
}

int chunk_failure(const Lzma2Stream* stream, SRes result, ELzmaStatus status) {
  return fail_format("LZMA2 chunk 0x%02x failed: %s (in=%llu/%llu out=%llu/%llu)",
                     stream->control, lzma_failure_words(result, status),
                     as_ull(stream->chunk_packed - stream->chunk_input),
                     as_ull(stream->chunk_packed),
                     as_ull(stream->chunk_unpacked - stream->chunk_output),
                     as_ull(stream->chunk_unpacked));
}

int decode_chunk_piece(Lzma2Stream* stream, uint8_t* out, size_t room, size_t* count) {
  CLzmaDec* decoder = &stream->decoder;
  if (stream->input.available() == 0 && stream->chunk_input > 0 &&
      byte_input_fill(&stream->input, 1) != 0) {
    return 1;
  }
  if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
  uint64_t limit = decoder->dicBufSize - decoder->dicPos;
  if (limit > room) limit = room;
  if (limit > stream->chunk_output) limit = stream->chunk_output;
  SizeT in_length = stream->input.available();
  if (in_length > stream->chunk_input) in_length = static_cast<SizeT>(stream->chunk_input);
  const SizeT start = decoder->dicPos;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result =
      LzmaDec_DecodeToDic(decoder, start + static_cast<SizeT>(limit), stream->input.data(),
                          &in_length, LZMA_FINISH_ANY, &status);
  stream->input.consume(in_length);
  stream->chunk_input -= in_length;
  const size_t n = decoder->dicPos - start;
  memcpy(out, decoder->dic + start, n);
  stream->chunk_output -= n;
  *count = n;
  if (result != SZ_OK) return chunk_failure(stream, result, status);
  if (stream->chunk_output == 0 && stream->chunk_input == 0) {
    end_chunk(stream);
    return 0;
  }
  // No progress: the chunk's packed bytes and its unpacked size disagree.
  if (n == 0 && in_length == 0) return chunk_failure(stream, result, status);
  return 0;
}

}  // namespace

uint32_t lzma2_dictionary_size(uint8_t dictionary_byte) {
  if (dictionary_byte >= kLargestDictionaryByte) return UINT32_MAX;
  return (2u | (dictionary_byte & 1u)) << (dictionary_byte / 2 + 11);
}

SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte, uint8_t properties_byte,
                            uint32_t ring_size) {
  if (dictionary_byte > kLargestDictionaryByte) {
    set_error("unsupported LZMA2 dictionary property");
    return SZ_ERROR_UNSUPPORTED;
  }
  const uint32_t dictionary_size = lzma2_dictionary_size(dictionary_byte);
  if (properties_byte > kMaxPropertiesByte) {
    set_error("unsupported LZMA2 properties");
    return SZ_ERROR_UNSUPPORTED;
  }
  uint8_t props[LZMA_PROPS_SIZE] = {properties_byte};
  store_le32(props + 1,
             ring_size != 0 && ring_size < dictionary_size ? ring_size : dictionary_size);
  return LzmaDec_Allocate(decoder, props, LZMA_PROPS_SIZE, sdk_allocator());
}

namespace {

void lzma2_stream_init(Lzma2Stream* stream, uint8_t dictionary_byte, uint64_t unpack_size,
                       const char* name) {
  stream->name = name;
  LzmaDec_Construct(&stream->decoder);
  stream->decoder.dicPos = 0;
  stream->dictionary_byte = dictionary_byte;
  stream->unpack_size = unpack_size;
  stream->ring_size = dictionary_byte <= kLargestDictionaryByte
                          ? ring_size_for(lzma2_dictionary_size(dictionary_byte), unpack_size)
                          : 0;
}

int lzma2_stream_pull(Lzma2Stream* stream, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  while (!stream->ended) {
    // Once the output is complete the walk goes on to the end byte.
    const bool complete = stream->produced == stream->unpack_size;
    if (stream->control == 0) {
      if (*produced > 0 && !complete) return 0;
      if (start_chunk(stream) != 0) return 1;
      continue;
    }
    const size_t room = capacity - *produced;
    if (room == 0 && !complete) return 0;
    size_t count = 0;
    const int result = stream->control <= 0x02
                           ? copy_stored(stream, out + *produced, room, &count)
                           : decode_chunk_piece(stream, out + *produced, room, &count);
    *produced += count;
    stream->produced += count;
    if (result != 0) return 1;
  }
  return 0;
}

// The stream's decoder goes on after the blocks handed out, from the start
// of a block (a dictionary reset) or the end of the chunks.
int hand_over(Lzma2Node* node) {
  Lzma2Stream* stream = &node->stream;
  const Lzma2Handover handover = lzma2_blocks_handover(node->blocks);
  if (byte_input_from_source(&stream->input, lzma2_blocks_rest(node->blocks)) != 0) return 1;
  stream->state_initialized = handover.state_initialized;
  if (handover.decoder_exists && allocate(stream, handover.properties) != 0) return 1;
  stream->decoder_exists = handover.decoder_exists;
  return 0;
}

// The blocks decoded apart are lent; 0 bytes once the stream's decoder has
// taken over.
int lend_lzma2(CoderNode* node, size_t capacity, const uint8_t** data, size_t* produced,
               LentCrc* crc) {
  Lzma2Node* record = node_record<Lzma2Node>(node);
  Lzma2Stream* stream = &record->stream;
  *produced = 0;
  if (record->blocks == nullptr || stream->input.source != nullptr) return 0;
  bool over = false;
  if (lzma2_blocks_lend(record->blocks, capacity, data, produced, &over, crc) != 0) return 1;
  stream->produced += *produced;
  return over ? hand_over(record) : 0;
}

int pull_lzma2(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  const uint8_t* lent = nullptr;
  if (lend_lzma2(node, capacity, &lent, produced, nullptr) != 0) return 1;
  if (*produced != 0) {
    memcpy(out, lent, *produced);
    return 0;
  }
  return lzma2_stream_pull(&node_record<Lzma2Node>(node)->stream, out, capacity, produced);
}

void free_lzma2(CoderNode* node) {
  Lzma2Stream* stream = &node_record<Lzma2Node>(node)->stream;
  // Releasing a decoder that never got a buffer does nothing.
  LzmaDec_Free(&stream->decoder, sdk_allocator());
  byte_input_free(&stream->input);
  lzma2_blocks_free(node_record<Lzma2Node>(node)->blocks);
  free(node);
}

constexpr CoderKind kLzma2Kind{pull_lzma2, free_lzma2, lend_lzma2};

}  // namespace

NodePtr lzma2_node(uint8_t dictionary_byte, uint64_t unpack_size, CoderNode* input,
                   const char* name, uint64_t threads) {
  NodePtr node = new_node<Lzma2Node>(&kLzma2Kind, unpack_size);
  if (!node) return node;
  Lzma2Node* record = node_record<Lzma2Node>(node.get());
  lzma2_stream_init(&record->stream, dictionary_byte, unpack_size, name);
  const uint32_t ring_size = record->stream.ring_size;
  if (ring_size != 0) {
    record->blocks = lzma2_blocks_open(input, unpack_size, ring_size, lzma2_jobs_at_once(threads));
  }
  if (record->blocks == nullptr && byte_input_from_source(&record->stream.input, input) != 0) {
    return NodePtr();
  }
  return node;
}
