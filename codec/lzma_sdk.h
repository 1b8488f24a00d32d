// The LZMA SDK as the program uses it, single-threaded, with one allocator.
#pragma once

#include <stdint.h>

extern "C" {
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

// Not in the SDK's header; its own LZMA2 decoder declares it the same way.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

// Nor these, the encoder's chunk-by-chunk calls over a block in memory.
SRes LzmaEnc_MemPrepare(CLzmaEncHandle p, const Byte* src, SizeT srcLen, UInt32 keepWindowSize,
                        ISzAlloc* alloc, ISzAlloc* allocBig);
SRes LzmaEnc_CodeOneMemBlock(CLzmaEncHandle p, Bool reInit, Byte* dest, size_t* destLen,
                             UInt32 desiredPackSize, UInt32* unpackSize);
void LzmaEnc_SaveState(CLzmaEncHandle p);
void LzmaEnc_RestoreState(CLzmaEncHandle p);
}

// The allocator object of every SDK call: the C heap, no state.
extern const ISzAlloc lzma_allocator;

void* lzma_alloc(void* object, size_t size);
void lzma_free(void* object, void* address);

// The SDK takes its allocator through a non-const pointer but never writes it.
inline ISzAlloc* sdk_allocator() { return const_cast<ISzAlloc*>(&lzma_allocator); }

// A dictionary ring no larger than the data: the decoder never looks further
// back than the bytes it has produced. At least the SDK's minimum.
inline uint32_t ring_size_for(uint32_t dictionary_size, uint64_t unpack_size) {
  uint64_t size = dictionary_size < unpack_size ? dictionary_size : unpack_size;
  constexpr uint32_t kSdkMinimumDictionary = 1u << 12;  // LZMA_DIC_MIN, not in the header
  if (size < kSdkMinimumDictionary) size = kSdkMinimumDictionary;
  return static_cast<uint32_t>(size);
}
