// placeholder until BCJ2 lands
#pragma once
#include <stdint.h>
struct Bcj2Streams {
  const uint8_t* main;
  uint64_t main_size;
  const uint8_t* call;
  uint64_t call_size;
  const uint8_t* jump;
  uint64_t jump_size;
  const uint8_t* range;
  uint64_t range_size;
};
[[nodiscard]] int bcj2_decode(const Bcj2Streams* streams, uint8_t* output, uint64_t output_size);
