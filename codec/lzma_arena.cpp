#include "codec/lzma_arena.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr size_t kAlignment = 64;

size_t aligned(size_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }

void* arena_alloc(void* object, size_t size) {
  auto* arena = static_cast<LzmaArena*>(object);
  if (size > arena->capacity - arena->used || aligned(size) > arena->capacity - arena->used)
    return nullptr;
  arena->last = arena->used;
  arena->used += aligned(size);
  return arena->base + arena->last;
}

void arena_free(void* object, void* address) {
  auto* arena = static_cast<LzmaArena*>(object);
  if (address != nullptr && address == arena->base + arena->last) arena->used = arena->last;
}

// Counts what an encoder takes, each piece as the arena would place it.
struct CountingAllocator {
  ISzAlloc allocator;
  size_t total;
};

void* counting_alloc(void* object, size_t size) {
  static_cast<CountingAllocator*>(object)->total += aligned(size);
  return lzma_alloc(nullptr, size);
}

// The encoder object lives as long as the count; the SDK drops it last.
struct CountedEncoder {
  CLzmaEncHandle encoder;
  CountingAllocator* counter;
  ~CountedEncoder() {
    if (encoder != nullptr) LzmaEnc_Destroy(encoder, &counter->allocator, &counter->allocator);
  }
};

}  // namespace

LzmaArena lzma_arena_make(size_t capacity) {
  LzmaArena arena{{arena_alloc, arena_free}, nullptr, 0, 0, 0};
  arena.base = static_cast<uint8_t*>(AllocateLargeBlock(capacity));
  if (arena.base != nullptr) arena.capacity = capacity;
  return arena;
}

void lzma_arena_free(LzmaArena* arena) {
  free(arena->base);
  *arena = LzmaArena{{arena_alloc, arena_free}, nullptr, 0, 0, 0};
}

int lzma_encoder_arena_size(const CLzmaEncProps& props, size_t* size) {
  CountingAllocator counter{{counting_alloc, lzma_free}, 0};
  CountedEncoder counted{LzmaEnc_Create(&counter.allocator), &counter};
  if (counted.encoder == nullptr) return fail("out of memory for the LZMA2 encoder");
  if (LzmaEnc_SetProps(counted.encoder, &props) != SZ_OK) return fail("LZMA compression failed");
  // The match finder is sized from the settings alone: one byte of input
  // takes what a whole block does.
  const uint8_t byte = 0;
  const SRes prepared = LzmaEnc_MemPrepare(counted.encoder, &byte, 1, 0, &counter.allocator,
                                           &counter.allocator);
  if (prepared == SZ_ERROR_MEM) return fail("out of memory for the LZMA2 encoder");
  if (prepared != SZ_OK) return fail("LZMA compression failed");
  *size = counter.total;
  return 0;
}
