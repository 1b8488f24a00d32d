// The C heap over the firmware pool, large blocks over its pages. The pool
// promises only 8-byte alignment, so each block is placed on a 16-byte
// boundary inside a larger pool block, with a header before it that
// remembers both.
#include "platform/uefi/firmware.h"

namespace {

struct alignas(16) BlockHeader {
  size_t capacity;  // usable bytes after the header
  void* pool_block;  // or the first page
  UINTN pages;       // of a block taken as pages, else 0
};

constexpr size_t kAlignment = 16;
// What malloc promises on every architecture built (x86-64 and AArch64 alike).
static_assert(kAlignment >= alignof(max_align_t) && sizeof(BlockHeader) % kAlignment == 0);
constexpr size_t kOverhead = sizeof(BlockHeader) + kAlignment;

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// Large blocks are taken as pages: OVMF's pool took about 60 ms of
// emulated time per 16 MiB block (an x of LZMA2 blocks takes two a block),
// its pages next to nothing.
constexpr size_t kPagesFrom = 1 << 20;
constexpr size_t kPage = 4096;

void* take_memory(size_t size, UINTN* pages) {
  *pages = 0;
  if (size < kPagesFrom) return AllocatePool(size);
  EFI_PHYSICAL_ADDRESS address = 0;
  const UINTN count = (size + kPage - 1) / kPage;
  if (EFI_ERROR(BS->AllocatePages(AllocateAnyPages, EfiBootServicesData, count, &address))) {
    return nullptr;
  }
  *pages = count;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// A block with room for capacity bytes, of which the caller asked for fewer
// or as many.
void* allocate(size_t capacity) {
  if (capacity > SIZE_MAX - kOverhead - kPage) return nullptr;
  UINTN pages = 0;
  void* pool_block = take_memory(capacity + kOverhead, &pages);
  if (pool_block == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(pool_block) + sizeof(BlockHeader);
  void* block = reinterpret_cast<void*>((start + kAlignment - 1) & ~(kAlignment - 1));
  *header_of(block) = {capacity, pool_block, pages};
  return block;
}

// The pool cannot grow a block in place, so a block that grows gets spare
// room: a caller growing it piece by piece (the input data, file by file)
// then copies it a few times instead of once per piece.
size_t grown_capacity(size_t capacity, size_t size) {
  constexpr size_t kLargestSpare = 16 << 20;
  const size_t spare = capacity / 2 < kLargestSpare ? capacity / 2 : kLargestSpare;
  return size > SIZE_MAX - spare || size >= capacity + spare ? size : capacity + spare;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return allocate(size); }

void* AllocateLargeBlock(size_t size) { return allocate(size); }

void free(void* block) {
  if (block == nullptr) return;
  const BlockHeader* header = header_of(block);
  if (header->pages != 0) {
    BS->FreePages(reinterpret_cast<uintptr_t>(header->pool_block), header->pages);
  } else {
    FreePool(header->pool_block);
  }
}

void* calloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  void* block = malloc(total);
  if (block != nullptr) memset(block, 0, total);
  return block;
}

void* realloc(void* block, size_t size) {
  if (block == nullptr) return malloc(size);
  const size_t capacity = header_of(block)->capacity;
  // Shrinking by up to half keeps the block; more would waste the pool.
  if (size <= capacity && size >= capacity / 2) return block;
  void* moved = size > capacity ? allocate(grown_capacity(capacity, size)) : malloc(size);
  if (moved == nullptr && size > capacity) moved = malloc(size);
  if (moved == nullptr) return nullptr;
  memcpy(moved, block, size < capacity ? size : capacity);
  free(block);
  return moved;
}

}  // extern "C"
