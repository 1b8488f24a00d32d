/*
 * Codes one block of input into framed LZMA2 chunks, using LZMA only where that is smaller than
 * storing the bytes. Setup takes the buffers and the encoder once; after it each block needs a
 * prepare and then a code call. The coding loop encodes into scratch and frames the outcome into
 * output, and a failed append lands in result, which ends the loop. No end byte is written here,
 * so blocks can be joined.
 */
#include "codec/lzma2_block.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// An LZMA chunk that overruns the packed limit is written stored, so the
// scratch takes the encoder's overshoot past the limit.
constexpr size_t kScratchSize = kLzma2ChunkPackedMax + 0x4000;
constexpr uint64_t kLzmaChunkHeader = 5;  // control, unpacked and packed sizes
constexpr uint64_t kStoredChunkHeader = 3;
constexpr uint8_t kStoredResetDictionary = 0x01;
constexpr uint8_t kStoredKeepDictionary = 0x02;
constexpr uint8_t kLzmaChunk = 0x80;
// The reset levels of an LZMA chunk, in bits 5 and 6 of its control byte.
constexpr uint8_t kKeepState = 0;
constexpr uint8_t kResetStateNewProperties = 2;
constexpr uint8_t kResetEverything = 3;

// The piece count rounds up: 65537 bytes take two pieces, so 65537 + 6 bytes.
uint64_t stored_size(uint64_t unpacked) {
  return unpacked + kStoredChunkHeader * ((unpacked + kLzma2StoredChunkMax - 1) /
                                          kLzma2StoredChunkMax);
}

void put(Lzma2BlockCoder* coder, const void* data, uint64_t size) {
  if (coder->output_capacity - coder->output_size < size) {
    coder->result = SZ_ERROR_OUTPUT_EOF;
    return;
  }
  memcpy(coder->output + coder->output_size, data, size);
  coder->output_size += size;
}

void put_stored(Lzma2BlockCoder* coder, uint64_t from, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    const uint64_t piece =
        size - done < kLzma2StoredChunkMax ? size - done : kLzma2StoredChunkMax;
    // Only a run that starts at the block's first byte resets the dictionary; its later pieces and
    // later runs must keep it, or matches could not reach back past them.
    const uint8_t control = from + done == 0 ? kStoredResetDictionary : kStoredKeepDictionary;
    const uint8_t header[kStoredChunkHeader] = {control, static_cast<uint8_t>((piece - 1) >> 8),
                                                static_cast<uint8_t>(piece - 1)};
    put(coder, header, sizeof(header));
    put(coder, coder->input + from + done, piece);
    done += piece;
  }
}

void put_lzma(Lzma2BlockCoder* coder, uint8_t reset, uint64_t unpacked, uint64_t packed,
              uint8_t properties) {
  const uint64_t u = unpacked - 1;
  const uint64_t p = packed - 1;
  // Both sizes are stored less one. For reset 3 and 2097152 unpacked bytes, u is 0x1FFFFF and the
  // control byte is 0x80 | 0x60 | 0x1F = 0xFF.
  const uint8_t header[kLzmaChunkHeader + 1] = {
      static_cast<uint8_t>(kLzmaChunk | (reset << 5) | (u >> 16)), static_cast<uint8_t>(u >> 8),
      static_cast<uint8_t>(u), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
      properties};
  put(coder, header, kLzmaChunkHeader + (reset >= kResetStateNewProperties ? 1 : 0));
  put(coder, coder->scratch, packed);
}

}  // namespace

uint64_t lzma2_block_capacity(uint64_t size) {
  // Stored pieces cost their headers; an LZMA chunk is written only when it
  // is smaller than the stored pieces of its bytes, at most 3 bytes for each
  // chunk more than the block's own stored pieces.
  return size + size / 1024 + 0x1000;
}

int lzma2_block_setup(Lzma2BlockCoder* coder, const CLzmaEncProps& props, uint64_t capacity,
                      size_t arena_size) {
  coder->arena = lzma_arena_make(arena_size);
  coder->scratch = static_cast<uint8_t*>(malloc(kScratchSize));
  coder->output = static_cast<uint8_t*>(AllocateLargeBlock(capacity));
  coder->output_capacity = capacity;
  if (coder->arena.base != nullptr) coder->encoder = LzmaEnc_Create(&coder->arena.allocator);
  // On failure, what was already taken stays in the coder for lzma2_block_free to release.
  if (coder->encoder == nullptr || coder->scratch == nullptr || coder->output == nullptr)
    return fail("out of memory for the LZMA2 encoder");
  Byte written[LZMA_PROPS_SIZE];
  SizeT written_size = sizeof(written);
  if (LzmaEnc_SetProps(coder->encoder, &props) != SZ_OK ||
      LzmaEnc_WriteProperties(coder->encoder, written, &written_size) != SZ_OK)
    return fail("LZMA compression failed");
  coder->properties = written[0];  // lc, lp and pb
  return 0;
}

int lzma2_block_prepare(Lzma2BlockCoder* coder, const uint8_t* input, uint64_t size) {
  // The input is borrowed, not copied: stored chunks are read from it again, so it must stay in
  // place until the block is coded.
  coder->input = input;
  coder->input_size = size;
  coder->output_size = 0;
  coder->coded = 0;
  coder->result = SZ_OK;
  ISzAlloc* arena = &coder->arena.allocator;
  const SRes prepared = LzmaEnc_MemPrepare(coder->encoder, input, size, 0, arena, arena);
  if (prepared == SZ_ERROR_MEM) return fail("out of memory for the LZMA2 encoder");
  if (prepared != SZ_OK) return fail("LZMA compression failed");
  return 0;
}

void lzma2_code_block(Lzma2BlockCoder* coder) {
  uint8_t reset = kResetEverything;
  for (uint64_t done = 0; done < coder->input_size && coder->result == SZ_OK;) {
    if (TarnelJobStopRequested() != 0) {
      coder->result = SZ_ERROR_PROGRESS;
      return;
    }
    // The chunk may still end up stored, and then the encoder has to go back to this point.
    LzmaEnc_SaveState(coder->encoder);
    size_t packed = kScratchSize;
    // Both sizes go in as limits and come back as what the chunk used.
    UInt32 unpacked = kLzma2ChunkUnpackedMax;
    const SRes coded = LzmaEnc_CodeOneMemBlock(coder->encoder, False, coder->scratch, &packed,
                                               kLzma2ChunkPackedMax, &unpacked);
    // Running out of output only means the chunk did not pack well, so it is stored below. Zero
    // unpacked bytes would keep the loop from ever advancing.
    if ((coded != SZ_OK && coded != SZ_ERROR_OUTPUT_EOF) || unpacked == 0) {
      coder->result = coded != SZ_OK ? coded : SZ_ERROR_FAIL;
      return;
    }
    const uint64_t lzma_size =
        kLzmaChunkHeader + (reset >= kResetStateNewProperties ? 1 : 0) + packed;
    // A tie goes to stored: 100 bytes stored take 103, so an LZMA chunk with a 6-byte header must
    // pack them into 96 or fewer.
    if (coded == SZ_ERROR_OUTPUT_EOF || packed > kLzma2ChunkPackedMax ||
        lzma_size >= stored_size(unpacked)) {
      // The decoder keeps its state over stored bytes; so does the encoder.
      LzmaEnc_RestoreState(coder->encoder);
      put_stored(coder, done, unpacked);
      // The stored chunk has reset the dictionary, but the decoder still lacks properties and
      // state, so the first LZMA chunk must bring both, however many stored ones precede it.
      if (reset == kResetEverything) reset = kResetStateNewProperties;
    } else {
      put_lzma(coder, reset, unpacked, packed, coder->properties);
      reset = kKeepState;
    }
    done += unpacked;
    // Relaxed is enough because the watch uses this count for progress alone and reads no other
    // data on the strength of it.
    __atomic_store_n(&coder->coded, done, __ATOMIC_RELAXED);
  }
}

void lzma2_block_free(Lzma2BlockCoder* coder) {
  ISzAlloc* arena = &coder->arena.allocator;
  // The encoder's memory lies in the arena, so it goes first.
  if (coder->encoder != nullptr) LzmaEnc_Destroy(coder->encoder, arena, arena);
  lzma_arena_free(&coder->arena);
  free(coder->scratch);
  free(coder->output);
  *coder = {};
}

uint8_t lzma2_dictionary_byte(uint32_t dictionary_size) {
  // Finds the smallest byte whose size covers the dictionary: 0 is 4 KiB, 1 is 6 KiB, 2 is 8 KiB,
  // so 5 KiB gives 1. Anything above 3 GiB gives 40.
  uint8_t byte = 0;
  while (byte < 40 && (uint64_t{2u | (byte & 1u)} << (byte / 2 + 11)) < dictionary_size) ++byte;
  return byte;
}

uint64_t lzma2_jobs_at_once(uint64_t threads) {
  const uint64_t processors = TarnelProcessorCount();
  return threads == 0 || threads > processors ? processors : threads;
}
