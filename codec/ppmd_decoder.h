// PPMd (7z method ID 030401): variant H with 7z's range coder. The
// properties are the model order and its memory size (32-bit little-endian);
// the stream has no end mark, the unpack size ends it.
#pragma once

#include <stdint.h>

#include "codec/decode_step.h"
#include "codec/ppmd_model.h"
#include "codec/ppmd_range.h"

inline constexpr uint8_t kPpmdPropertySize = 5;

// Zero it before init; free releases it whatever state it is in.
struct PpmdDecoder {
  PpmdModel model;
  PpmdRange range;
  uint8_t* memory;
  uint64_t left;  // symbols still to decode
  bool started;
};

// name is what a failure calls the data (null: "the data").
[[nodiscard]] int ppmd_decoder_init(PpmdDecoder* decoder, const uint8_t* properties,
                                    uint8_t property_size, uint64_t unpack_size,
                                    const char* name);
[[nodiscard]] int ppmd_decode_step(PpmdDecoder* decoder, DecodeStep* step);
bool ppmd_finished(const PpmdDecoder* decoder);
void ppmd_decoder_free(PpmdDecoder* decoder);
