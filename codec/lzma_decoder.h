#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

// Decodes a raw LZMA1 stream that must fill output exactly and use every
// packed byte; an end marker right after the last output byte is part of
// the stream.
[[nodiscard]] int decode_lzma(const uint8_t* packed, uint64_t packed_size,
                              const uint8_t properties[LZMA_PROPS_SIZE], uint8_t* output,
                              uint64_t output_size);
