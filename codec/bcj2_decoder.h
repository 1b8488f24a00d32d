// BCJ2 (7z method 0303011B): x86 code whose CALL and JUMP targets were moved
// out into streams of their own as absolute big-endian addresses, with a
// range-coded bit per E8, E9 or 0F 8x opcode saying whether it was.
#pragma once

#include <stdint.h>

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
