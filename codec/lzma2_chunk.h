// What the LZMA2 readers share about one chunk: its header as the format
// states it, and how starting or storing one moves the LZMA decoder.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/lzma_sdk.h"

inline constexpr uint8_t kLzma2StoredProperties = 0x5D;  // lc 3, lp 0, pb 2
inline constexpr size_t kLzma2LongestChunkHeader = 6;    // control, sizes, properties

struct Lzma2ChunkHeader {
  uint8_t control;
  uint8_t header_size;
  uint64_t unpacked;
  uint64_t packed;  // the bytes after the header: a stored chunk's data too
  uint8_t properties;  // when control >= 0xC0
};

// Reads the header of a stored (0x01, 0x02) or LZMA chunk (0x80 and above)
// from the available bytes at data; false for the end byte, another control
// byte or a header cut short.
bool lzma2_read_chunk_header(const uint8_t* data, size_t available, Lzma2ChunkHeader* header);
// A stored chunk with a dictionary reset or an LZMA chunk that resets it.
inline bool lzma2_resets_dictionary(uint8_t control) { return control == 0x01 || control >= 0xE0; }

// The next decode restarts the range coder; reset_dictionary also empties
// the dictionary, reset_state the probabilities, repeat distances and state.
void lzma2_reset_chunk(CLzmaDec* decoder, bool reset_dictionary, bool reset_state);
// A stored chunk's bytes into the decoder's dictionary ring.
void lzma2_copy_into_dictionary(CLzmaDec* decoder, const uint8_t* source, uint64_t size);
