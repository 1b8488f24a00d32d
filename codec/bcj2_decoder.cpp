// The decoder copies the main stream and, after each opcode byte the
// encoder may have converted, asks the range decoder whether it did; if so
// the 4-byte operand comes from the CALL or JUMP stream as an absolute
// address and goes out relative to the end of the operand.
#include "codec/bcj2_decoder.h"

#include "base/printf_values.h"
#include "codec/byte_input.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// State that lasts from one pull to the next. The CALL and JUMP positions advance four bytes at a
// time and stay within their sizes. produced is both the count of bytes handed out and the address
// that operands are made relative to.
struct Bcj2Stream {
  ByteInput main;
  ByteInput range;
  uint8_t* call;  // owned
  uint64_t call_size;
  uint64_t call_position;
  uint8_t* jump;  // owned
  uint64_t jump_size;
  uint64_t jump_position;
  uint64_t output_size;
  uint64_t produced;
  // A bit is decoded by comparing code with a split of range_value; code stays below range_value
  // throughout.
  uint32_t range_value;
  uint32_t code;
  bool started;  // the range coder has read its first bytes
  bool ended;
  // The last output byte, or the last byte of an operand still waiting to go out.
  uint8_t previous;
  uint8_t operand[4];  // a converted operand still to hand out
  uint8_t operand_left;
  uint16_t probabilities[258];
};

struct Bcj2Node {
  CoderNode base;
  Bcj2Stream stream;
};

constexpr uint32_t kProbabilityBits = 11;
constexpr uint32_t kProbabilityOne = 1u << kProbabilityBits;
// A decoded bit moves its probability 1/32 of the way towards that bit's limit.
constexpr uint32_t kMoveBits = 5;
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint64_t kRangeInitBytes = 5;
constexpr uint64_t kOperandSize = 4;
// One for an E8 after each possible previous byte, then E9, then 0F 8x.
constexpr size_t kE9Probability = 256;
constexpr size_t kJccProbability = 257;
constexpr size_t kProbabilityCount = 258;
static_assert(sizeof(Bcj2Stream::probabilities) / sizeof(uint16_t) == kProbabilityCount);

// The next byte of an input; false once it has given all its bytes.
[[nodiscard]] int next_byte(ByteInput* input, bool* ret_got, uint8_t* ret_byte) {
  if (input->available() == 0 && byte_input_fill(input, 1) != 0) return 1;
  *ret_got = input->available() > 0;
  if (*ret_got) {
    *ret_byte = *input->data();
    input->consume(1);
  }
  return 0;
}

// Reads the bit with the given probability; *ret_more is false when the
// stream runs out.
[[nodiscard]] int decode_bit(Bcj2Stream* stream, uint16_t* probability, bool* ret_more,
                             bool* ret_bit) {
  *ret_more = true;
  // One byte is enough to bring the range back above kTopValue. Probabilities stay within 31 to
  // 2017, so a bit leaves at least 8192 * 31 of the range, and 8 more bits lift that past 2^24.
  if (stream->range_value < kTopValue) {
    uint8_t byte = 0;
    if (next_byte(&stream->range, ret_more, &byte) != 0) return 1;
    if (!*ret_more) return 0;
    stream->range_value <<= 8;
    stream->code = stream->code << 8 | byte;
  }
  // At the start the range is 0xFFFFFFFF and the probability 1024, so bound is 0x1FFFFF * 1024 =
  // 0x7FFFFC00. A code below it gives false and raises the probability to 1056; any other gives
  // true and lowers it to 992.
  const uint32_t bound = (stream->range_value >> kProbabilityBits) * *probability;
  if (stream->code < bound) {
    stream->range_value = bound;
    *probability =
        static_cast<uint16_t>(*probability + ((kProbabilityOne - *probability) >> kMoveBits));
    *ret_bit = false;
  } else {
    stream->range_value -= bound;
    stream->code -= bound;
    *probability = static_cast<uint16_t>(*probability - (*probability >> kMoveBits));
    *ret_bit = true;
  }
  return 0;
}

// The mask 0xFE accepts both E8 and E9. The bytes 80 to 8F count only straight after 0F.
bool is_branch_opcode(uint8_t previous, uint8_t byte) {
  return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
}

int start_range_coder(Bcj2Stream* stream) {
  ByteInput* range = &stream->range;
  if (range->total < kRangeInitBytes) {
    return fail_format("BCJ2 range coder stream is truncated: %llu bytes, its start needs %llu",
                       as_ull(range->total), as_ull(kRangeInitBytes));
  }
  if (byte_input_fill(range, kRangeInitBytes) != 0) return 1;
  const uint8_t* bytes = range->data();
  // The encoder's first byte is always zero, as in LZMA.
  if (bytes[0] != 0) {
    return fail_format("BCJ2 range coder stream starts with 0x%02x instead of 0x00", bytes[0]);
  }
  stream->range_value = 0xFFFFFFFFu;
  // Five bytes go through a 32-bit code, so the leading zero is shifted out and the last four
  // remain.
  for (uint64_t i = 0; i < kRangeInitBytes; ++i) stream->code = stream->code << 8 | bytes[i];
  range->consume(kRangeInitBytes);
  // The code always lies below the range, which starts at its maximum.
  if (stream->code == stream->range_value) {
    return fail("BCJ2 range coder stream starts with an impossible code");
  }
  for (uint16_t& probability : stream->probabilities) probability = kProbabilityOne / 2;
  stream->started = true;
  return 0;
}

// After an opcode byte: the operand the encoder moved out, if it did.
int take_operand(Bcj2Stream* stream, uint8_t byte) {
  // The byte before the opcode picks the probability for E8: after 0F it is probabilities[15]. E9
  // and the 0F 8x jumps have one each, whatever came before.
  const uint8_t previous = stream->previous;
  uint16_t* probability = byte == 0xE8   ? &stream->probabilities[previous]
                          : byte == 0xE9 ? &stream->probabilities[kE9Probability]
                                         : &stream->probabilities[kJccProbability];
  bool more = false;
  bool converted = false;
  if (decode_bit(stream, probability, &more, &converted) != 0) return 1;
  if (!more) {
    return fail_format("BCJ2 range coder stream is truncated: %llu bytes end at output offset %llu",
                       as_ull(stream->range.total), as_ull(stream->produced));
  }
  if (!converted) {
    // The operand was left in the main stream, so the following bytes are copied, and tested as
    // opcodes, like any others.
    stream->previous = byte;
    return 0;
  }
  const bool is_call = byte == 0xE8;
  const uint8_t* targets = is_call ? stream->call : stream->jump;
  const uint64_t targets_size = is_call ? stream->call_size : stream->jump_size;
  uint64_t* position = is_call ? &stream->call_position : &stream->jump_position;
  // The subtraction cannot wrap, because the position moves only after this check has found four
  // bytes.
  if (targets_size - *position < kOperandSize) {
    return fail_format("BCJ2 %s stream is truncated: %llu bytes end at output offset %llu",
                       is_call ? "CALL" : "JUMP", as_ull(targets_size), as_ull(stream->produced));
  }
  if (stream->output_size - stream->produced < kOperandSize) {
    return fail_format(
        "BCJ2 branch operand at output offset %llu runs past the output's end (%llu bytes)",
        as_ull(stream->produced), as_ull(stream->output_size));
  }
  const uint8_t* source = targets + *position;
  *position += kOperandSize;
  // The stored address is big-endian and the operand goes out little-endian. With produced at
  // 0x1000, the bytes 00 00 20 00 give 0x2000 - 0x1004 = 0xFFC, handed out as FC 0F 00 00.
  const uint32_t absolute = static_cast<uint32_t>(source[0]) << 24 |
                            static_cast<uint32_t>(source[1]) << 16 |
                            static_cast<uint32_t>(source[2]) << 8 | source[3];
  // Positions count modulo 2^32, as the encoder's do.
  const uint32_t relative = absolute - static_cast<uint32_t>(stream->produced + kOperandSize);
  for (uint64_t i = 0; i < kOperandSize; ++i) {
    stream->operand[i] = static_cast<uint8_t>(relative >> (8 * i));
  }
  stream->operand_left = kOperandSize;
  // Set now because the loop that hands out the operand leaves previous alone; the next main byte
  // is then judged against the operand's last byte.
  stream->previous = static_cast<uint8_t>(relative >> 24);
  return 0;
}

int finish(Bcj2Stream* stream) {
  stream->ended = true;
  if (byte_input_drain(&stream->main) != 0) return 1;
  return byte_input_drain(&stream->range);
}

// Fills out until it is full or the output is complete. On failure *produced stays zero, even if
// bytes were already written to out.
int bcj2_stream_pull(Bcj2Stream* stream, uint8_t* out, size_t capacity, size_t* produced) {
  *produced = 0;
  if (stream->ended) return 0;
  // An empty output needs no range decoder, so its start bytes are not demanded here.
  if (stream->output_size == 0) return finish(stream);
  if (!stream->started && start_range_coder(stream) != 0) return 1;
  size_t n = 0;
  while (n < capacity && stream->produced < stream->output_size) {
    // A waiting operand goes out before more of the main stream is read. It may be split between
    // pulls: with operand_left at 4 the index is 0, with 1 it is 3.
    if (stream->operand_left > 0) {
      out[n++] = stream->operand[kOperandSize - stream->operand_left--];
      ++stream->produced;
      continue;
    }
    ByteInput* main = &stream->main;
    if (main->available() == 0 && byte_input_fill(main, 1) != 0) return 1;
    if (main->available() == 0) {
      return fail_format("BCJ2 main stream is truncated: %llu bytes give %llu of %llu output bytes",
                         as_ull(main->total), as_ull(stream->produced),
                         as_ull(stream->output_size));
    }
    const uint8_t byte = *main->data();
    main->consume(1);
    out[n++] = byte;
    ++stream->produced;
    // No bit is read for an opcode that is the last output byte, since no operand can follow it.
    if (!is_branch_opcode(stream->previous, byte) || stream->produced == stream->output_size) {
      stream->previous = byte;
      continue;
    }
    if (take_operand(stream, byte) != 0) return 1;
  }
  *produced = n;
  if (stream->produced == stream->output_size) return finish(stream);
  return 0;
}

int pull_bcj2(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  return bcj2_stream_pull(&node_record<Bcj2Node>(node)->stream, out, capacity, produced);
}

void free_bcj2(CoderNode* node) {
  Bcj2Stream* stream = &node_record<Bcj2Node>(node)->stream;
  byte_input_free(&stream->main);
  byte_input_free(&stream->range);
  free(stream->call);
  free(stream->jump);
  // The stream lies inside the node, so its buffers are freed first.
  free(node);
}

constexpr CoderKind kBcj2Kind{pull_bcj2, free_bcj2};

}  // namespace

NodePtr bcj2_node(CoderNode* main, CoderNode* range, HeapPtr<uint8_t> call, uint64_t call_size,
                  HeapPtr<uint8_t> jump, uint64_t jump_size, uint64_t output_size) {
  NodePtr node = new_node<Bcj2Node>(&kBcj2Kind, output_size);
  // Until release is called below, the CALL and JUMP buffers still belong to the HeapPtr
  // parameters, which free them on this return.
  if (!node) return node;
  Bcj2Stream* stream = &node_record<Bcj2Node>(node.get())->stream;
  // Ownership moves before the inputs are opened, so a failure there leaves the buffers to
  // free_bcj2.
  stream->call = call.release();
  stream->call_size = call_size;
  stream->jump = jump.release();
  stream->jump_size = jump_size;
  // The fields not set here, such as started, previous and the positions, rely on new_node giving
  // a zeroed record.
  stream->output_size = output_size;
  if (byte_input_from_source(&stream->main, main) != 0) return NodePtr();
  if (byte_input_from_source(&stream->range, range) != 0) return NodePtr();
  return node;
}
