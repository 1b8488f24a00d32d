#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"
#include "format/solid_folder.h"

// Walks an LZMA2 chunk stream into the folder's already allocated
// unpacked_data, which must end up holding exactly unpacked_size bytes.
[[nodiscard]] int decode_lzma2(SolidFolder* folder);

// Sets the decoder up for the LZMA2 dictionary byte and an LZMA properties
// byte; returns an SDK result code.
SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte, uint8_t properties_byte);

// The dictionary size an LZMA2 dictionary byte below 40 stands for.
uint32_t lzma2_dictionary_size(uint8_t dictionary_byte);
