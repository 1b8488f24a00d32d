// BCJ2 (7z method 0303011B): x86 code whose CALL and JUMP targets were moved
// out into streams of their own as absolute big-endian addresses, with a
// range-coded bit per E8, E9 or 0F 8x opcode saying whether it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_input.h"

// The coder's four inputs, in the folder's order of its in-streams.
struct Bcj2Streams {
  const uint8_t* main;  // the code with the converted operands removed
  uint64_t main_size;
  const uint8_t* call;  // E8 targets
  uint64_t call_size;
  const uint8_t* jump;  // E9 and 0F 8x targets
  uint64_t jump_size;
  const uint8_t* range;  // the range-coded bits
  uint64_t range_size;
};

// Fills output with exactly output_size decoded bytes; fails when a stream
// runs out first or a stream is malformed. Bytes left over in the inputs
// once the output is full are ignored.
[[nodiscard]] int bcj2_decode(const Bcj2Streams* streams, uint8_t* output, uint64_t output_size);

// The same decoder piece by piece: the main and range-coded streams pulled as
// they are needed, the CALL and JUMP streams (small) whole in memory. Zero it
// before init; free releases it whatever state it is in.
struct Bcj2Stream {
  ByteInput main;
  ByteInput range;
  const uint8_t* call;
  uint64_t call_size;
  uint64_t call_position;
  const uint8_t* jump;
  uint64_t jump_size;
  uint64_t jump_position;
  uint64_t output_size;
  uint64_t produced;
  uint32_t range_value;
  uint32_t code;
  bool started;  // the range coder has read its first bytes
  bool ended;
  uint8_t previous;
  uint8_t operand[4];  // a converted operand still to hand out
  uint8_t operand_left;
  uint16_t probabilities[258];
};

// main and range give exactly main_size and range_size bytes; call and jump
// stay the caller's and must outlive the stream.
[[nodiscard]] int bcj2_stream_init(Bcj2Stream* stream, ByteSource main, uint64_t main_size,
                                   ByteSource range, uint64_t range_size, const uint8_t* call,
                                   uint64_t call_size, const uint8_t* jump, uint64_t jump_size,
                                   uint64_t output_size);
// Hands out 1 to capacity bytes, or 0 once the output is complete; the pull
// that hands out the last byte also reads the main and range streams to
// their ends (their bytes are not used, but the stages that make them check
// how they end).
[[nodiscard]] int bcj2_stream_pull(Bcj2Stream* stream, uint8_t* out, size_t capacity,
                                   size_t* produced);
void bcj2_stream_free(Bcj2Stream* stream);
