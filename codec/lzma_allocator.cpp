/*
 * Backs the SDK's allocation calls with large platform blocks, ignoring the object argument.
 */
#include "codec/lzma_sdk.h"
#include "platform/platform.h"

void* lzma_alloc(void*, size_t size) { return AllocateLargeBlock(size); }

void lzma_free(void*, void* address) { free(address); }

constinit const ISzAlloc lzma_allocator = {lzma_alloc, lzma_free};
