// The LZMA SDK as the program uses it, single-threaded, with one allocator.
#pragma once

extern "C" {
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

// Not in the SDK's header; its own LZMA2 decoder declares it the same way.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

// The allocator object of every SDK call: the C heap, no state.
extern const ISzAlloc lzma_allocator;

void* lzma_alloc(void* object, size_t size);
void lzma_free(void* object, void* address);

// The SDK takes its allocator through a non-const pointer but never writes it.
inline ISzAlloc* sdk_allocator() { return const_cast<ISzAlloc*>(&lzma_allocator); }
