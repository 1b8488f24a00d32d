// a's LZMA2 writer: the data cut into blocks of a fixed size, each coded
// from a fresh state by the same encoder at the same settings, so the stream
// is the same however many blocks are coded at once.
#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"

// The block size for an input of length bytes: 4 times the dictionary.
uint64_t lzma2_block_size(uint64_t length);

// Encodes what input gives (length bytes in all) into one LZMA2 stream, its
// end byte last, handed to output block by block in order; up to threads
// blocks are coded at once (0: one per processor; never more than the
// processors). A failing stream must
// have recorded its message.
[[nodiscard]] int lzma2_encode_blocks(ISeqInStream* input, ISeqOutStream* output, uint64_t length,
                                      uint64_t threads, uint8_t* dictionary_byte);
