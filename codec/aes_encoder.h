// 7z's AES-256 coder, encoding side: AES-256 in CBC mode over data that
// arrives in pieces, the last block filled with zeros as 7zz fills it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/aes256.h"

struct AesEncoder {
  Aes256 cipher;
  uint8_t chain[kAesBlockSize];    // the last ciphertext block, or the IV
  uint8_t pending[kAesBlockSize];  // plaintext of a block not yet whole
  uint32_t pending_size;
};

// Wipes the key it was given once the cipher holds it.
void aes_encoder_init(AesEncoder* encoder, uint8_t key[kAes256KeySize],
                      const uint8_t iv[kAesBlockSize]);
// Takes in_size bytes and writes the whole blocks they complete to out,
// which has room for in_size + kAesBlockSize bytes; returns how many.
size_t aes_encode(AesEncoder* encoder, const uint8_t* in, size_t in_size, uint8_t* out);
// The last block, zero-filled, when a part of one is pending: 0 or
// kAesBlockSize bytes written to out.
size_t aes_encode_finish(AesEncoder* encoder, uint8_t out[kAesBlockSize]);
void aes_encoder_free(AesEncoder* encoder);
