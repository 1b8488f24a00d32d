// 7z's AES-256 coder (method ID 06F10701), decoding side: the key from the
// password (UTF-16LE) by SHA-256 over salt, password and an 8-byte
// little-endian counter, 2^NumCyclesPower times; then AES-256 in CBC mode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/aes256.h"
#include "codec/decode_step.h"

inline constexpr uint32_t kAesMaxSaltSize = 16;
// More rounds than this are refused rather than run for hours.
inline constexpr uint32_t kAesMaxCyclesPower = 24;
// This power means no hashing: the key is salt and password, zero-padded.
inline constexpr uint32_t kAesCyclesPowerNoHash = 0x3F;

struct AesProperties {
  uint32_t cycles_power;
  uint8_t salt[kAesMaxSaltSize];
  uint32_t salt_size;
  uint8_t iv[kAesBlockSize];  // zero-padded
};

[[nodiscard]] int aes_parse_properties(const uint8_t* properties, size_t size,
                                       AesProperties* parsed);
// Wipes everything it held but the key it writes.
[[nodiscard]] int aes_derive_key(const AesProperties* properties, const uint8_t* password_utf16le,
                                 size_t password_size, uint8_t key[kAes256KeySize]);

struct AesDecoder {
  Aes256 cipher;
  uint8_t chain[kAesBlockSize];  // the last ciphertext block, or the IV
  uint8_t held[kAesBlockSize];   // plaintext not yet handed out
  uint8_t held_start;
  uint8_t held_end;
};

// Wipes the key it was given once the cipher holds it.
void aes_decoder_init(AesDecoder* decoder, uint8_t key[kAes256KeySize],
                      const uint8_t iv[kAesBlockSize]);
// Data that ends inside a block is refused.
[[nodiscard]] int aes_decode_step(AesDecoder* decoder, DecodeStep* step);
void aes_decoder_free(AesDecoder* decoder);
