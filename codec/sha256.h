// SHA-256 (FIPS 180-4), fed in pieces.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t kSha256Size = 32;

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes fed so far
  uint8_t block[64];
  size_t used;  // bytes of block filled
};

void sha256_init(Sha256* hash);
void sha256_update(Sha256* hash, const void* data, size_t size);
// Writes the digest and wipes the state.
void sha256_final(Sha256* hash, uint8_t digest[kSha256Size]);
