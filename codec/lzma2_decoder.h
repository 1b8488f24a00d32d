#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_input.h"
#include "codec/lzma_sdk.h"

// Walks an LZMA2 chunk stream of exactly packed_size bytes into output,
// which it must fill exactly.
[[nodiscard]] int decode_lzma2(const uint8_t* packed, uint64_t packed_size, uint8_t dictionary_byte,
                               uint8_t* output, uint64_t output_size);

// The same walk piece by piece, through the decoder's dictionary ring (the
// dictionary size, no larger than the output). Zero it before init; free
// releases it whatever state it is in.
struct Lzma2Stream {
  const char* name;  // what the data belongs to, for messages; set before init
  CLzmaDec decoder;
  bool decoder_exists;
  // Set once an LZMA chunk has reset the probabilities; before that a chunk
  // that keeps them would decode from garbage.
  bool state_initialized;
  uint8_t dictionary_byte;
  uint32_t ring_size;
  ByteInput input;
  uint64_t unpack_size;
  uint64_t produced;
  uint8_t control;        // of the chunk being read; 0 between chunks
  uint64_t chunk_output;  // bytes of the chunk still to come out
  uint64_t chunk_input;   // LZMA chunk: packed bytes still to go in
  uint64_t chunk_packed;  // LZMA chunk: its packed and unpacked sizes
  uint64_t chunk_unpacked;
  bool ended;
};

// source gives exactly input_size bytes: the chunk stream.
[[nodiscard]] int lzma2_stream_init(Lzma2Stream* stream, uint8_t dictionary_byte,
                                    uint64_t unpack_size, ByteSource source, uint64_t input_size);
// Over a chunk stream in memory.
void lzma2_stream_init_memory(Lzma2Stream* stream, uint8_t dictionary_byte, uint64_t unpack_size,
                              const uint8_t* packed, uint64_t packed_size);
// Hands out 1 to capacity bytes, or 0 once the stream has ended; the pull
// that hands out the last byte also reads the chunks up to the end byte.
[[nodiscard]] int lzma2_stream_pull(Lzma2Stream* stream, uint8_t* out, size_t capacity,
                                    size_t* produced);
void lzma2_stream_free(Lzma2Stream* stream);

// Sets the decoder up for the LZMA2 dictionary byte and an LZMA properties
// byte, with a dictionary ring of ring_size bytes (0: the dictionary size);
// returns an SDK result code.
SRes lzma2_allocate_decoder(CLzmaDec* decoder, uint8_t dictionary_byte, uint8_t properties_byte,
                            uint32_t ring_size = 0);

// The dictionary size an LZMA2 dictionary byte stands for (40 and above: 4 GiB - 1).
uint32_t lzma2_dictionary_size(uint8_t dictionary_byte);
