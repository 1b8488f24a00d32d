#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_input.h"
#include "codec/coder_node.h"
#include "codec/lzma_sdk.h"

// An LZMA2 chunk stream walked piece by piece from input through the
// decoder's dictionary ring (the dictionary size, no larger than the
// output); it must give exactly unpack_size bytes, the chunks read up to the
// end byte, which a stream that ends right after its last chunk may lack.
// name is what the data belongs to, for messages (null: "the data").
// Independent blocks are decoded up to threads at once (0: one per
// processor), with the same bytes and failures as one at a time.
[[nodiscard]] NodePtr lzma2_node(uint8_t dictionary_byte, uint64_t unpack_size, CoderNode* input,
                                 const char* name = nullptr, uint64_t threads = 1);

// Sets the decoder up for the LZMA2 dictionary byte and an LZMA properties
// byte, with a dictionary ring of ring_size bytes (0: the dictionary size).
// SZ_ERROR_MEM when the ring cannot be had; other failures with a message.
[[nodiscard]] SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte,
                                          uint8_t properties_byte, uint32_t ring_size = 0);

// The dictionary size an LZMA2 dictionary byte stands for (40 and above: 4 GiB - 1).
uint32_t lzma2_dictionary_size(uint8_t dictionary_byte);
