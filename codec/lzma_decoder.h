#pragma once

#include <stdint.h>

#include "codec/coder_node.h"
#include "codec/lzma_sdk.h"

// LZMA1 decoded piece by piece from input through the SDK's own dictionary
// ring (the dictionary size, no larger than the output). The stream must give
// exactly unpack_size bytes and use every packed byte; an end marker right
// after the last output byte is part of the stream. name is what the data
// belongs to, for messages (null: "the data").
[[nodiscard]] NodePtr lzma_node(const uint8_t properties[LZMA_PROPS_SIZE], uint64_t unpack_size,
                                CoderNode* input, const char* name = nullptr);

// The same over a packed stream in memory, into output, which it must fill
// exactly.
[[nodiscard]] int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                              const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output,
                              uint64_t output_size);
