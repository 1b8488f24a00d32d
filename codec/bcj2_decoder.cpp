// The decoder copies the main stream and, after each opcode byte the
// encoder may have converted, asks the range decoder whether it did; if so
// the 4-byte operand comes from the CALL or JUMP stream as an absolute
// address and goes out relative to the end of the operand.
#include "codec/bcj2_decoder.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kProbabilityBits = 11;
constexpr uint32_t kProbabilityOne = 1u << kProbabilityBits;
constexpr uint32_t kMoveBits = 5;
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint64_t kRangeInitBytes = 5;
constexpr uint64_t kOperandSize = 4;
// One for an E8 after each possible previous byte, then E9, then 0F 8x.
constexpr size_t kE9Probability = 256;
constexpr size_t kJccProbability = 257;
constexpr size_t kProbabilityCount = 258;

struct RangeDecoder {
  const uint8_t* input;
  uint64_t size;
  uint64_t position;
  uint32_t range;
  uint32_t code;
};

// Reads the bit with the given probability; false when the stream runs out.
[[nodiscard]] bool decode_bit(RangeDecoder* rc, uint16_t* probability, bool* ret_bit) {
  if (rc->range < kTopValue) {
    if (rc->position == rc->size) return false;
    rc->range <<= 8;
    rc->code = rc->code << 8 | rc->input[rc->position++];
  }
  const uint32_t bound = (rc->range >> kProbabilityBits) * *probability;
  if (rc->code < bound) {
    rc->range = bound;
    *probability =
        static_cast<uint16_t>(*probability + ((kProbabilityOne - *probability) >> kMoveBits));
    *ret_bit = false;
  } else {
    rc->range -= bound;
    rc->code -= bound;
    *probability = static_cast<uint16_t>(*probability - (*probability >> kMoveBits));
    *ret_bit = true;
  }
  return true;
}

bool is_branch_opcode(uint8_t previous, uint8_t byte) {
  return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
}

unsigned long long as_ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

int bcj2_decode(const Bcj2Streams* streams, uint8_t* output, uint64_t output_size) {
  RangeDecoder rc{streams->range, streams->range_size, 0, 0xFFFFFFFFu, 0};
  if (output_size == 0) return 0;
  if (rc.size < kRangeInitBytes) {
    return fail_format("BCJ2 range coder stream is truncated: %llu bytes, its start needs %llu",
                       as_ull(rc.size), as_ull(kRangeInitBytes));
  }
  // The encoder's first byte is always zero, as in LZMA.
  if (rc.input[0] != 0) {
    return fail_format("BCJ2 range coder stream starts with 0x%02x instead of 0x00", rc.input[0]);
  }
  for (; rc.position < kRangeInitBytes; ++rc.position) {
    rc.code = rc.code << 8 | rc.input[rc.position];
  }
  // The code always lies below the range, which starts at its maximum.
  if (rc.code == rc.range) return fail("BCJ2 range coder stream starts with an impossible code");
  // Small enough for the stack.
  uint16_t probabilities[kProbabilityCount];
  for (uint16_t& probability : probabilities) probability = kProbabilityOne / 2;

  uint64_t main_position = 0;
  uint64_t call_position = 0;
  uint64_t jump_position = 0;
  uint64_t out = 0;
  uint8_t previous = 0;
  while (out < output_size) {
    if (main_position == streams->main_size) {
      return fail_format("BCJ2 main stream is truncated: %llu bytes give %llu of %llu output bytes",
                         as_ull(streams->main_size), as_ull(out), as_ull(output_size));
    }
    const uint8_t byte = streams->main[main_position++];
    output[out++] = byte;
    if (!is_branch_opcode(previous, byte) || out == output_size) {
      previous = byte;
      continue;
    }
    uint16_t* probability = byte == 0xE8   ? &probabilities[previous]
                            : byte == 0xE9 ? &probabilities[kE9Probability]
                                           : &probabilities[kJccProbability];
    bool converted = false;
    if (!decode_bit(&rc, probability, &converted)) {
      return fail_format(
          "BCJ2 range coder stream is truncated: %llu bytes end at output offset %llu",
          as_ull(rc.size), as_ull(out));
    }
    if (!converted) {
      previous = byte;
      continue;
    }
    const bool is_call = byte == 0xE8;
    const uint8_t* targets = is_call ? streams->call : streams->jump;
    const uint64_t targets_size = is_call ? streams->call_size : streams->jump_size;
    uint64_t* position = is_call ? &call_position : &jump_position;
    if (targets_size - *position < kOperandSize) {
      return fail_format("BCJ2 %s stream is truncated: %llu bytes end at output offset %llu",
                         is_call ? "CALL" : "JUMP", as_ull(targets_size), as_ull(out));
    }
    if (output_size - out < kOperandSize) {
      return fail_format(
          "BCJ2 branch operand at output offset %llu runs past the output's end (%llu bytes)",
          as_ull(out), as_ull(output_size));
    }
    const uint8_t* source = targets + *position;
    *position += kOperandSize;
    const uint32_t absolute = static_cast<uint32_t>(source[0]) << 24 |
                              static_cast<uint32_t>(source[1]) << 16 |
                              static_cast<uint32_t>(source[2]) << 8 | source[3];
    // Positions count modulo 2^32, as the encoder's do.
    const uint32_t relative = absolute - static_cast<uint32_t>(out + kOperandSize);
    for (uint64_t i = 0; i < kOperandSize; ++i) {
      output[out++] = static_cast<uint8_t>(relative >> (8 * i));
    }
    previous = static_cast<uint8_t>(relative >> 24);
  }
  return 0;
}
