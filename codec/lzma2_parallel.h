// The LZMA2 node's way with streams of independent blocks: the packed
// stream is walked chunk header by chunk header, a few blocks (each from a
// dictionary reset to the next) are read ahead whole, decoded on jobs at
// once and handed out in order. Whatever the walk or a job does not take
// cleanly, the stream's own decoder takes over from the start of that block,
// its bytes replayed: so failures, their messages and the bytes before them
// are those of one decoder alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"

struct Lzma2Blocks;

// What the stream's decoder needs of the blocks handed out to go on after them.
struct Lzma2Handover {
  bool decoder_exists;     // a chunk came before
  bool state_initialized;  // an LZMA chunk reset the state
  uint8_t properties;      // the last properties byte in effect
};

// The blocks of an LZMA2 stream of unpack_size bytes from source, decoded
// up to jobs at once through a dictionary of ring_size bytes; null where
// that would not pay (one job) or memory lacks: the stream's decoder then
// reads source alone.
[[nodiscard]] Lzma2Blocks* lzma2_blocks_open(CoderNode* source, uint64_t unpack_size,
                                             uint32_t ring_size, uint64_t jobs);
void lzma2_blocks_free(Lzma2Blocks* blocks);

// Lends the decoded blocks' bytes in order, at most capacity at a time and
// never past a block's end (*data holds them until the next call), with
// their CRC-32 where crc is not null (from the marks the block's job left,
// where it could); sets over (and produces nothing) once the stream's
// decoder is to go on from lzma2_blocks_rest.
[[nodiscard]] int lzma2_blocks_lend(Lzma2Blocks* blocks, size_t capacity, const uint8_t** data,
                                    size_t* produced, bool* over, LentCrc* crc);
// After over: the packed bytes not decoded here (those read ahead, then the
// source's), a read that failed during the walk failing in its place; and
// what the decoder needs to know. The node lives as long as blocks.
CoderNode* lzma2_blocks_rest(Lzma2Blocks* blocks);
Lzma2Handover lzma2_blocks_handover(const Lzma2Blocks* blocks);
