// The firmware pool of the host build is the C heap.
#include "platform/platform.h"

extern "C" void* AllocatePool(UINTN size) { return malloc(size == 0 ? 1 : size); }

extern "C" void FreePool(void* buffer) { free(buffer); }
