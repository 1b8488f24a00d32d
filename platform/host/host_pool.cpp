// The firmware pool of the host build is the C heap.
#include <sys/mman.h>

#include "platform/platform.h"

namespace {

constexpr size_t kHugePage = 2u << 20;

}  // namespace

#ifdef TARNEL_ALLOCATION_FAULTS
extern "C" void* AllocateLargeBlock(size_t size) { return malloc(size); }
#else
// Whole huge pages, advised as such: the match finder's random reads over
// tens of MiB spend less on the TLB.
extern "C" void* AllocateLargeBlock(size_t size) {
  if (size < kHugePage) return malloc(size);
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = aligned_alloc(kHugePage, rounded);
  if (block != nullptr) (void)madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}
#endif

#ifdef TARNEL_ALLOCATION_FAULTS
// Counted apart from the heap, so that a pool block given to free (or a heap
// block to FreePool), which the firmware would not survive, is caught.
extern "C" void* AllocatePool(UINTN size) { return tarnel_fault_pool_allocate(size); }

extern "C" void FreePool(void* buffer) { tarnel_fault_pool_free(buffer); }
#else
extern "C" void* AllocatePool(UINTN size) { return malloc(size == 0 ? 1 : size); }

extern "C" void FreePool(void* buffer) { free(buffer); }
#endif
