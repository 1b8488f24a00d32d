#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"
#include "platform/owners.h"

// The LZMA1 coder properties: the properties byte and the dictionary size.
inline constexpr uint64_t kLzmaPropertySize = LZMA_PROPS_SIZE;

// Compresses input into a raw LZMA1 stream (no header, no end marker) and its
// 5 coder property bytes: the stream, or an empty owner once the failure is
// recorded.
[[nodiscard]] HeapPtr<uint8_t> lzma_compress(const uint8_t* input, uint64_t length,
                                             uint64_t* out_length,
                                             uint8_t out_props[kLzmaPropertySize]);

// Encodes what input gives (length bytes in all) into a raw LZMA1 stream
// handed to output as it is made, with the same properties lzma_compress
// uses for that length. A failing stream must have recorded its message.
[[nodiscard]] int lzma_encode_stream(ISeqInStream* input, ISeqOutStream* output, uint64_t length,
                                     uint8_t out_props[kLzmaPropertySize]);

// The encoder's settings for an input of length bytes, one stream or blocks.
CLzmaEncProps lzma_encoder_properties(uint64_t length);

// The dictionary size written into the properties for an input length.
uint32_t lzma_dictionary_size(uint64_t length);

// The compressed buffer size for an input length, or 0 when the input is too
// large (the sum wraps or passes the largest packed stream).
uint64_t lzma_output_capacity(uint64_t length);
