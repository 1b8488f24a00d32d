/*
 * Runs five decoders through one loop, picking the code by the stream's method wherever the state
 * is opened, stepped, asked for its end or freed, so the method must stay what it was when the
 * state was allocated. A pull steps the decoder over the buffered input and refills that buffer
 * only when a step moves nothing. It returns as soon as it has some bytes, except that the pull
 * reaching the unpack size goes on until the end is checked. After that check, further pulls
 * succeed with zero bytes.
 */
#include "codec/stepped_stream.h"

#include "codec/bzip2_decoder.h"
#include "codec/deflate_decoder.h"
#include "codec/delta_decoder.h"
#include "codec/ppmd_decoder.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

const char* method_label(SteppedMethod method) {
  switch (method) {
    case SteppedMethod::deflate:
      return "Deflate";
    case SteppedMethod::deflate64:
      return "Deflate64";
    case SteppedMethod::bzip2:
      return "BZip2";
    case SteppedMethod::delta:
      return "Delta";
    case SteppedMethod::ppmd:
      return "PPMd";
  }
  return "?";
}

// A break out of the switch means the property size doesn't fit the method and leads to the
// failure at the bottom. The allocation goes into the stream before it is tested or set up, so
// free_state can still find it when an init fails. PPMd's properties are judged by its own init,
// which also takes the unpack size.
int open_state(SteppedStream* stream, const uint8_t* properties, uint8_t property_size,
               const char* name) {
  switch (stream->method) {
    case SteppedMethod::deflate:
    case SteppedMethod::deflate64: {
      if (property_size != 0) break;
      auto* decoder = static_cast<DeflateDecoder*>(calloc(1, sizeof(DeflateDecoder)));
      stream->state = decoder;
      if (decoder == nullptr) return fail("out of memory for decompressed data");
      return deflate_decoder_init(decoder, stream->method == SteppedMethod::deflate64);
    }
    case SteppedMethod::bzip2: {
      if (property_size != 0) break;
      auto* decoder = static_cast<Bzip2Decoder*>(calloc(1, sizeof(Bzip2Decoder)));
      stream->state = decoder;
      if (decoder == nullptr) return fail("out of memory for decompressed data");
      bzip2_decoder_init(decoder);
      return 0;
    }
    case SteppedMethod::delta: {
      // This test also keeps the read of properties[0] below within the given bytes.
      if (property_size != 1) break;
      auto* decoder = static_cast<DeltaDecoder*>(calloc(1, sizeof(DeltaDecoder)));
      stream->state = decoder;
      if (decoder == nullptr) return fail("out of memory for decompressed data");
      delta_decoder_init(decoder, properties[0]);
      return 0;
    }
    case SteppedMethod::ppmd: {
      auto* decoder = static_cast<PpmdDecoder*>(calloc(1, sizeof(PpmdDecoder)));
      stream->state = decoder;
      if (decoder == nullptr) return fail("out of memory for decompressed data");
      return ppmd_decoder_init(decoder, properties, property_size, stream->unpack_size, name);
    }
    default:
      break;
  }
  return fail_format("invalid %s coder properties", method_label(stream->method));
}

int run_step(SteppedStream* stream, DecodeStep* step) {
  switch (stream->method) {
    case SteppedMethod::deflate:
    case SteppedMethod::deflate64:
      return deflate_decode_step(static_cast<DeflateDecoder*>(stream->state), step);
    case SteppedMethod::bzip2:
      return bzip2_decode_step(static_cast<Bzip2Decoder*>(stream->state), step);
    case SteppedMethod::delta:
      return delta_decode_step(static_cast<DeltaDecoder*>(stream->state), step);
    case SteppedMethod::ppmd:
      return ppmd_decode_step(static_cast<PpmdDecoder*>(stream->state), step);
    default:
      return fail("internal error: a stepped decoder without a step");
  }
}

bool state_finished(const SteppedStream* stream) {
  switch (stream->method) {
    case SteppedMethod::deflate:
    case SteppedMethod::deflate64:
      return deflate_finished(static_cast<const DeflateDecoder*>(stream->state));
    case SteppedMethod::bzip2:
      return bzip2_finished(static_cast<const Bzip2Decoder*>(stream->state));
    case SteppedMethod::ppmd:
      return ppmd_finished(static_cast<const PpmdDecoder*>(stream->state));
    case SteppedMethod::delta:  // a filter ends with its input
      return stream->input.exhausted();
    default:
      return true;
  }
}

// Null state means nothing was opened, so a stream whose allocation failed can be released too.
// The decoder's own free runs before the block that holds it goes; Delta has none and loses only
// the block.
void free_state(SteppedStream* stream) {
  if (stream->state == nullptr) return;
  switch (stream->method) {
    case SteppedMethod::deflate:
    case SteppedMethod::deflate64:
      deflate_decoder_free(static_cast<DeflateDecoder*>(stream->state));
      break;
    case SteppedMethod::bzip2:
      bzip2_decoder_free(static_cast<Bzip2Decoder*>(stream->state));
      break;
    case SteppedMethod::ppmd:
      ppmd_decoder_free(static_cast<PpmdDecoder*>(stream->state));
      break;
    default:
      break;
  }
  free(stream->state);
  stream->state = nullptr;
}

// Called once the decoder says it is finished. With an unpack size of 100 and 96 bytes produced,
// the first test fails; with all 100 out but packed bytes left over, the second does. Only a
// stream that passes both is marked ended.
int check_end(SteppedStream* stream) {
  const char* label = method_label(stream->method);
  if (stream->produced != stream->unpack_size) {
    return fail_format("%s stream ended before its unpack size", label);
  }
  if (!stream->input.exhausted()) {
    return fail_format("%s stream ends before its packed stream", label);
  }
  stream->ended = true;
  return 0;
}

// With an unpack size of 100 and a capacity of 64, the first pull can return 64 bytes at most. If
// it does, the next offers room for 36, and once those are out it keeps stepping with no room
// until the decoder finishes or something fails.
int stepped_stream_pull(SteppedStream* stream, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  while (!stream->ended) {
    // Once the unpack size is out, the decoder is stepped on with no room
    // left to reach the end of its stream.
    if (state_finished(stream)) return check_end(stream);
    if (*produced > 0 && stream->produced < stream->unpack_size) return 0;
    const uint64_t left = stream->unpack_size - stream->produced;
    // Starts zeroed, so a step that reports nothing reads as no progress.
    DecodeStep step{};
    step.in = stream->input.data();
    step.in_size = stream->input.available();
    step.in_end = stream->input.source_done();
    step.out = out + *produced;
    // The smaller of what the stream still owes and what the caller has room for. The cast loses
    // nothing, because left is then below a size_t value.
    step.out_size = left < capacity - *produced ? static_cast<size_t>(left) : capacity - *produced;
    if (run_step(stream, &step) != 0) return 1;
    stream->input.consume(step.in_used);
    *produced += step.out_used;
    stream->produced += step.out_used;
    // Either kind of progress is enough to go round again: a decoder may take input without giving
    // output yet, or give output it already held.
    if (step.in_used > 0 || step.out_used > 0) continue;
    if (!step.needs_input) {
      // Room was offered only once the unpack size was out.
      return fail_format("%s stream holds more than its unpack size",
                         method_label(stream->method));
    }
    // The decoder wants more although the buffer is full and it used none of it. No further byte
    // would fit, so going on could not help.
    if (stream->input.available() == kByteInputCapacity) {
      return fail_format("internal error: the %s decoder stalled", method_label(stream->method));
    }
    // Asking for one byte more than is buffered makes the fill bring something new rather than be
    // content with what the decoder has just declined.
    if (byte_input_fill(&stream->input, stream->input.available() + 1) != 0) return 1;
  }
  return 0;
}

struct SteppedNode {
  CoderNode base;
  SteppedStream stream;
};

int pull_stepped(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  return stepped_stream_pull(&node_record<SteppedNode>(node)->stream, out, capacity, produced);
}

// The stream lies inside the node's own allocation, so the node is freed last.
void release_stepped(CoderNode* node) {
  SteppedStream* stream = &node_record<SteppedNode>(node)->stream;
  free_state(stream);
  byte_input_free(&stream->input);
  free(node);
}

constexpr CoderKind kSteppedKind{pull_stepped, release_stepped};

}  // namespace

NodePtr stepped_node(SteppedMethod method, const uint8_t* properties, uint8_t property_size,
                     uint64_t unpack_size, CoderNode* input, const char* name) {
  NodePtr node = new_node<SteppedNode>(&kSteppedKind, unpack_size);
  if (!node) return node;
  SteppedStream* stream = &node_record<SteppedNode>(node.get())->stream;
  // Both are set before open_state, which chooses the decoder by the method and hands the unpack
  // size to PPMd. The input is attached only after the decoder has opened.
  stream->method = method;
  stream->unpack_size = unpack_size;
  if (open_state(stream, properties, property_size, name) != 0 ||
      byte_input_from_source(&stream->input, input) != 0) {
    return NodePtr();
  }
  return node;
}
