// One LZMA2 block: a run of chunks that starts from nothing (dictionary,
// state and properties reset at its first chunk), so that blocks can be
// made apart and joined in order into one LZMA2 stream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/lzma_arena.h"
#include "codec/lzma_sdk.h"

// The chunk limits of the format: what one chunk's header can state.
inline constexpr uint32_t kLzma2ChunkUnpackedMax = 1u << 21;
inline constexpr uint32_t kLzma2ChunkPackedMax = 1u << 16;
inline constexpr uint32_t kLzma2StoredChunkMax = 1u << 16;
inline constexpr uint8_t kLzma2EndOfStream = 0x00;

// The coder of one job: the encoder and its buffers outlive the blocks it
// codes one after another. Zero it before its first use.
struct Lzma2BlockCoder {
  LzmaArena arena;  // all the encoder takes
  CLzmaEncHandle encoder;
  uint8_t properties;        // the LZMA properties byte of its chunks
  uint8_t* scratch;          // one LZMA chunk before it is framed
  const uint8_t* input;      // the block
  uint64_t input_size;
  uint8_t* output;           // its chunks
  uint64_t output_capacity;  // lzma2_block_capacity of the largest block
  uint64_t output_size;
  uint64_t coded;  // input bytes done, read by the watch while the job runs
  SRes result;
};

// The room the chunks of a block of size bytes take at most.
uint64_t lzma2_block_capacity(uint64_t size);

// Takes all the coder needs for blocks with the settings of props: an
// output of capacity bytes and the encoder in an arena of arena_size bytes
// (lzma_encoder_arena_size), so that nothing after it allocates.
[[nodiscard]] int lzma2_block_setup(Lzma2BlockCoder* coder, const CLzmaEncProps& props,
                                    uint64_t capacity, size_t arena_size);
// Sets the coder to a block of size bytes.
[[nodiscard]] int lzma2_block_prepare(Lzma2BlockCoder* coder, const uint8_t* input,
                                      uint64_t size);
// Codes the prepared block into output; result is SZ_OK, SZ_ERROR_PROGRESS
// when the user asked to stop, or the SDK's failure. A pure job: it may run
// on any processor.
void lzma2_code_block(Lzma2BlockCoder* coder);
void lzma2_block_free(Lzma2BlockCoder* coder);

// How many blocks are coded at once for -mmt=threads (0: one per
// processor): never more than the processors.
uint64_t lzma2_jobs_at_once(uint64_t threads);

// The LZMA2 dictionary byte that stands for a dictionary of 2^n or 3 * 2^n
// bytes (4 KiB at least).
uint8_t lzma2_dictionary_byte(uint32_t dictionary_size);
