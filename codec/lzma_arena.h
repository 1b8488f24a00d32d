// An allocator for the LZMA SDK over one block taken before a job starts, so
// that a job on another processor never asks the platform for memory. It
// hands out pieces from the start and takes back only the last one; what it
// cannot fit it refuses (the SDK's SZ_ERROR_MEM).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/lzma_sdk.h"

struct LzmaArena {
  ISzAlloc allocator;  // first: the SDK hands this pointer back
  uint8_t* base;
  size_t capacity;
  size_t used;
  size_t last;  // where the last piece starts
};

// The arena over capacity bytes from AllocateLargeBlock; base is null when
// there was no room. Released with lzma_arena_free.
LzmaArena lzma_arena_make(size_t capacity);
void lzma_arena_free(LzmaArena* arena);
inline ISzAlloc* lzma_arena_allocator(LzmaArena* arena) { return &arena->allocator; }

// What an encoder with props takes from an arena in all, found by making
// one through a counting allocator.
[[nodiscard]] int lzma_encoder_arena_size(const CLzmaEncProps& props, size_t* size);
