// The firmware pool of the host build is the C heap.
#include "platform/platform.h"

#ifdef TARNEL_ALLOCATION_FAULTS
// Counted apart from the heap, so that a pool block given to free (or a heap
// block to FreePool), which the firmware would not survive, is caught.
extern "C" void* AllocatePool(UINTN size) { return tarnel_fault_pool_allocate(size); }

extern "C" void FreePool(void* buffer) { tarnel_fault_pool_free(buffer); }
#else
extern "C" void* AllocatePool(UINTN size) { return malloc(size == 0 ? 1 : size); }

extern "C" void FreePool(void* buffer) { free(buffer); }
#endif
