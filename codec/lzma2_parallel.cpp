#include "codec/lzma2_parallel.h"

#include "base/endian.h"
#include "codec/byte_input.h"
#include "codec/crc32_marks.h"
#include "codec/lzma2_block_decoder.h"
#include "codec/lzma2_chunk.h"
#include "ground/copy_text.h"
#include "ground/last_error.h"
#include "ground/run_jobs.h"
#include "platform/platform.h"

namespace {

// A block decoded apart is held whole, packed and unpacked: larger ones
// (streams without resets) are left to the stream's decoder. 7-Zip's
// writers make blocks of 4 dictionaries, as a does.
constexpr uint64_t kBlockDictionaries = 4;
constexpr uint64_t kSmallestBlockLimit = 1u << 20;
constexpr uint64_t kLargestBlockLimit = 1u << 28;
// What the blocks of one round may hold at most, packed and unpacked.
constexpr uint64_t kRoundBudget = uint64_t{1} << 30;
constexpr uint8_t kMaxPropertiesByte = 224;  // 9 * 5 * 5 - 1

struct Slot {
  uint8_t* packed;  // the block's chunks as read
  uint64_t packed_capacity;
  uint64_t packed_size;
  uint8_t* output;
  uint64_t output_capacity;
  uint64_t unpacked;
  bool has_properties;  // an LZMA chunk of the block brought properties
  uint8_t first_properties;  // they set lc + lp for all of them
  uint8_t last_properties;
  bool resets_state;
  bool prepared;
  Lzma2BlockJob job;
  // The CRC marks of output (codec/crc32_marks.h), filled by the job once
  // it decoded the block; none where memory lacked.
  uint32_t* marks;
  uint64_t mark_capacity;
  bool hashed;
};

}  // namespace

struct Lzma2Blocks {
  ByteInput input;
  // Block b is in slot b % slot_count from its walk until it is handed
  // out: the blocks after the current one decode while it is written.
  Slot* slots;
  uint64_t slot_count;
  JobRunner jobs;
  uint64_t ready;    // blocks walked whole and started
  bool partial;      // the slot of block ready holds what the walk read of a block it left
  uint64_t current;  // the block being handed out
  uint64_t handed;   // of its bytes
  bool stopped;      // the walk has gone as far as it takes
  uint64_t unpack_size;
  uint64_t walked;  // unpacked bytes of the blocks walked whole
  uint32_t ring_size;
  uint64_t block_limit;
  Lzma2Handover handover;
  HeapPtr<char> read_failure;  // what a read that failed during the walk said
  NodePtr rest;
};

namespace {

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t packed_left(const Lzma2Blocks* blocks) {
  return blocks->input.total - blocks->input.consumed();
}
unsigned lc_plus_lp(uint8_t properties) {
  return properties % 9 + properties / 9 % 5;
}

void keep_read_failure(Lzma2Blocks* blocks) {
  constexpr size_t kPrefixLength = sizeof(kProgramPrefix) - 1;
  blocks->read_failure = copy_text(last_error_text() + kPrefixLength);
}

// A slot's first block takes room for a block of the limit at once (what
// the round's budget counts for it anyway): growing by doubling copied each
// block's chunks about once more, a byte at a time in the firmware.
bool reserve(const Lzma2Blocks* blocks, Slot* slot, uint64_t size) {
  if (slot->packed_capacity - slot->packed_size >= size) return true;
  uint64_t next = slot->packed_capacity * 2;
  if (next < slot->packed_size + size) next = slot->packed_size + size;
  const uint64_t whole = smaller(blocks->block_limit, packed_left(blocks) + slot->packed_size);
  if (next < whole) next = whole;
  auto* grown = static_cast<uint8_t*>(AllocateLargeBlock(next));
  if (grown == nullptr) return false;
  if (slot->packed_size != 0) memcpy(grown, slot->packed, slot->packed_size);
  free(slot->packed);
  slot->packed = grown;
  slot->packed_capacity = next;
  return true;
}

// Everything taken from the input goes into the slot, so that a replay
// gives the stream's decoder every byte it would have read.
bool take(Lzma2Blocks* blocks, Slot* slot, uint64_t count) {
  ByteInput* input = &blocks->input;
  while (count > 0) {
    if (input->available() == 0 && byte_input_fill(input, 1) != 0) {
      keep_read_failure(blocks);
      return false;
    }
    const uint64_t n = smaller(input->available(), count);
    memcpy(slot->packed + slot->packed_size, input->data(), n);
    input->consume(n);
    slot->packed_size += n;
    count -= n;
  }
  return true;
}

// Whether a job can decode the chunk as the stream's decoder would: its
// sizes within what is left, its state and properties from within the block,
// its probabilities the size of the block's first.
bool fits(const Lzma2Blocks* blocks, const Slot* slot, const Lzma2ChunkHeader& header) {
  if (header.header_size + header.packed > packed_left(blocks)) return false;
  if (header.unpacked > blocks->unpack_size - blocks->walked - slot->unpacked) return false;
  if (slot->unpacked + header.unpacked > blocks->block_limit) return false;
  const uint8_t control = header.control;
  if (control <= 0x02) return true;
  if (control >= 0xC0) {
    return header.properties <= kMaxPropertiesByte &&
           (!slot->has_properties ||
            lc_plus_lp(header.properties) == lc_plus_lp(slot->first_properties));
  }
  return slot->has_properties && (control >= 0xA0 || slot->resets_state);
}

void accept(Slot* slot, const Lzma2ChunkHeader& header) {
  slot->unpacked += header.unpacked;
  if (header.control >= 0xC0) {
    if (!slot->has_properties) slot->first_properties = header.properties;
    slot->has_properties = true;
    slot->last_properties = header.properties;
  }
  if (header.control >= 0xA0) slot->resets_state = true;
}

// Reads one block into the slot: true when it was read whole. The walk stops
// for good at the end byte, at what is not a chunk a job takes, and at the
// first failure; the stream's decoder judges them.
bool walk_block(Lzma2Blocks* blocks, Slot* slot) {
  slot->packed_size = 0;
  slot->unpacked = 0;
  slot->has_properties = false;
  slot->resets_state = false;
  for (bool first = true;; first = false) {
    Lzma2ChunkHeader header;
    if (packed_left(blocks) == 0) break;
    if (byte_input_fill(&blocks->input, kLzma2LongestChunkHeader) != 0) {
      keep_read_failure(blocks);
      break;
    }
    if (!lzma2_read_chunk_header(blocks->input.data(), blocks->input.available(), &header)) {
      break;
    }
    const bool resets = lzma2_resets_dictionary(header.control);
    if (!first && resets) return true;
    const uint64_t size = header.header_size + header.packed;
    if ((first && !resets) || !fits(blocks, slot, header) || !reserve(blocks, slot, size)) {
      blocks->partial = true;
      break;
    }
    if (!take(blocks, slot, size)) {
      blocks->partial = true;
      break;
    }
    accept(slot, header);
  }
  blocks->stopped = true;
  if (blocks->read_failure) blocks->partial = true;
  return !blocks->partial && slot->packed_size != 0;
}

// Without them the lent bytes are hashed by whoever takes them.
void reserve_marks(Slot* slot) {
  const uint64_t count = crc32_mark_count(slot->unpacked);
  if (slot->mark_capacity >= count) return;
  free(slot->marks);
  slot->marks = static_cast<uint32_t*>(malloc(count * sizeof(uint32_t)));
  slot->mark_capacity = slot->marks == nullptr ? 0 : count;
}

// Every allocation of a job happens here; a block that finds no memory is
// left to the stream's decoder like one whose job failed.
bool prepare(Lzma2Blocks* blocks, Slot* slot) {
  if (slot->output_capacity < slot->unpacked) {
    free(slot->output);
    slot->output_capacity = 0;
    slot->output = static_cast<uint8_t*>(AllocateLargeBlock(slot->unpacked));
    if (slot->output == nullptr) return false;
    slot->output_capacity = slot->unpacked;
  }
  reserve_marks(slot);
  Lzma2BlockJob* job = &slot->job;
  uint8_t props[LZMA_PROPS_SIZE] = {slot->has_properties ? slot->first_properties
                                                         : kLzma2StoredProperties};
  store_le32(props + 1, blocks->ring_size);
  if (LzmaDec_AllocateProbs(&job->decoder, props, LZMA_PROPS_SIZE, sdk_allocator()) != SZ_OK) {
    return false;
  }
  job->input = slot->packed;
  job->input_size = slot->packed_size;
  job->output = slot->output;
  job->output_size = slot->unpacked;
  job->ring_size = blocks->ring_size;
  job->decoded = false;
  return true;
}

void decode_job(void* context, UINTN index) {
  Slot* slot = &static_cast<Slot*>(context)[index];
  if (!slot->prepared) return;
  lzma2_decode_block(&slot->job);
  // The CRC of what it decoded, here rather than on the caller's processor.
  if (slot->job.decoded && slot->mark_capacity >= crc32_mark_count(slot->unpacked)) {
    crc32_marks_fill(slot->marks, slot->output, slot->unpacked);
    slot->hashed = true;
  }
}

Slot* slot_of(const Lzma2Blocks* blocks, uint64_t block) {
  return &blocks->slots[block % blocks->slot_count];
}

// Walks the next blocks into the slots free and starts their jobs.
void walk_ahead(Lzma2Blocks* blocks) {
  while (!blocks->stopped && blocks->ready - blocks->current < blocks->slot_count) {
    Slot* slot = slot_of(blocks, blocks->ready);
    if (!walk_block(blocks, slot)) return;
    blocks->walked += slot->unpacked;
    slot->prepared = prepare(blocks, slot);
    slot->job.decoded = false;
    slot->hashed = false;
    jobs_start(&blocks->jobs, blocks->ready % blocks->slot_count);
    ++blocks->ready;
  }
}

void hand_over_block(Lzma2Blocks* blocks, const Slot& slot) {
  Lzma2Handover* handover = &blocks->handover;
  handover->decoder_exists = true;
  if (slot.resets_state) handover->state_initialized = true;
  if (slot.has_properties) handover->properties = slot.last_properties;
}

// The replay: the blocks read ahead and not handed out, then the input.
struct RestNode {
  CoderNode base;
  Lzma2Blocks* blocks;
  uint64_t block;
  uint64_t end_block;
  uint64_t at;
};

int pull_rest(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  RestNode* rest = node_record<RestNode>(node);
  Lzma2Blocks* blocks = rest->blocks;
  for (; rest->block < rest->end_block; ++rest->block, rest->at = 0) {
    const Slot& slot = *slot_of(blocks, rest->block);
    if (rest->at == slot.packed_size) continue;
    const uint64_t n = smaller(capacity, slot.packed_size - rest->at);
    memcpy(out, slot.packed + rest->at, n);
    rest->at += n;
    *produced = n;
    return 0;
  }
  ByteInput* input = &blocks->input;
  if (input->available() == 0) {
    if (blocks->read_failure) return fail(blocks->read_failure.get());
    if (input->source_done()) return 0;
    if (byte_input_fill(input, 1) != 0) return 1;
  }
  const uint64_t n = smaller(capacity, input->available());
  memcpy(out, input->data(), n);
  input->consume(n);
  *produced = n;
  return 0;
}

constexpr CoderKind kRestKind{pull_rest, free_node_record};

// The jobs still running end first: the stream's decoder takes it from here.
int start_rest(Lzma2Blocks* blocks) {
  blocks->jobs.set.reset();
  const uint64_t end_block = blocks->ready + (blocks->partial ? 1 : 0);
  uint64_t held = 0;
  for (uint64_t b = blocks->current; b < end_block; ++b) held += slot_of(blocks, b)->packed_size;
  blocks->rest = new_node<RestNode>(&kRestKind, held + packed_left(blocks));
  if (!blocks->rest) return 1;
  RestNode* rest = node_record<RestNode>(blocks->rest.get());
  *rest = RestNode{rest->base, blocks, blocks->current, end_block, 0};
  return 0;
}

}  // namespace

Lzma2Blocks* lzma2_blocks_open(CoderNode* source, uint64_t unpack_size, uint32_t ring_size,
                               uint64_t jobs) {
  uint64_t limit = kBlockDictionaries * ring_size;
  if (limit < kSmallestBlockLimit) limit = kSmallestBlockLimit;
  if (limit > kLargestBlockLimit) limit = kLargestBlockLimit;
  // Packed and unpacked bytes of each block in flight.
  const uint64_t slots = smaller(jobs, kRoundBudget / (2 * limit));
  if (slots <= 1 || unpack_size <= kSmallestBlockLimit) return nullptr;
  auto* blocks = static_cast<Lzma2Blocks*>(calloc(1, sizeof(Lzma2Blocks)));
  if (blocks == nullptr) return nullptr;
  blocks->slots = static_cast<Slot*>(calloc(slots, sizeof(Slot)));
  if (blocks->slots == nullptr || byte_input_from_source(&blocks->input, source) != 0) {
    lzma2_blocks_free(blocks);
    return nullptr;
  }
  for (uint64_t k = 0; k < slots; ++k) LzmaDec_Construct(&blocks->slots[k].job.decoder);
  jobs_open(&blocks->jobs, decode_job, blocks->slots, slots);
  blocks->slot_count = slots;
  blocks->unpack_size = unpack_size;
  blocks->ring_size = ring_size;
  blocks->block_limit = limit;
  blocks->handover.properties = kLzma2StoredProperties;
  return blocks;
}

void lzma2_blocks_free(Lzma2Blocks* blocks) {
  if (blocks == nullptr) return;
  blocks->jobs.set.reset();
  blocks->rest.reset();
  for (uint64_t k = 0; blocks->slots != nullptr && k < blocks->slot_count; ++k) {
    Slot* slot = &blocks->slots[k];
    LzmaDec_FreeProbs(&slot->job.decoder, sdk_allocator());
    free(slot->packed);
    free(slot->output);
    free(slot->marks);
  }
  free(blocks->slots);
  byte_input_free(&blocks->input);
  blocks->read_failure.reset();
  free(blocks);
}

int lzma2_blocks_lend(Lzma2Blocks* blocks, size_t capacity, const uint8_t** data,
                      size_t* produced, bool* over, LentCrc* crc) {
  *produced = 0;
  *over = false;
  if (!blocks->rest) {
    walk_ahead(blocks);
    if (blocks->current < blocks->ready)
      jobs_join(&blocks->jobs, blocks->current % blocks->slot_count);
    if (blocks->current < blocks->ready && slot_of(blocks, blocks->current)->job.decoded) {
      Slot* slot = slot_of(blocks, blocks->current);
      const uint64_t n = smaller(capacity, slot->unpacked - blocks->handed);
      *data = slot->output + blocks->handed;
      if (crc != nullptr && slot->hashed) {
        *crc = LentCrc{true, crc32_marks_range(slot->marks, slot->output, slot->unpacked,
                                               blocks->handed, blocks->handed + n)};
      }
      blocks->handed += n;
      *produced = n;
      if (blocks->handed == slot->unpacked) {
        hand_over_block(blocks, *slot);
        ++blocks->current;
        blocks->handed = 0;
      }
      return 0;
    }
    if (start_rest(blocks) != 0) return 1;
  }
  *over = true;
  return 0;
}

CoderNode* lzma2_blocks_rest(Lzma2Blocks* blocks) { return blocks->rest.get(); }

Lzma2Handover lzma2_blocks_handover(const Lzma2Blocks* blocks) { return blocks->handover; }
