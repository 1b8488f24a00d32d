#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

// Walks an LZMA2 chunk stream of exactly packed_size bytes into output,
// which it must fill exactly.
[[nodiscard]] int decode_lzma2(const uint8_t* packed, uint64_t packed_size, uint8_t dictionary_byte,
                               uint8_t* output, uint64_t output_size);

// Sets the decoder up for the LZMA2 dictionary byte and an LZMA properties
// byte; returns an SDK result code.
SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte, uint8_t properties_byte);

// The dictionary size an LZMA2 dictionary byte below 40 stands for.
uint32_t lzma2_dictionary_size(uint8_t dictionary_byte);
