// AES-256 encryption and decryption of single blocks (FIPS 197).
#pragma once

#include <stdint.h>

inline constexpr uint32_t kAesBlockSize = 16;
inline constexpr uint32_t kAes256KeySize = 32;
inline constexpr uint32_t kAes256Rounds = 14;

struct Aes256 {
  // 4 * 15 = 60 words: four mixed in before the first round and four in each of the 14 rounds.
  uint32_t encrypt_keys[4 * (kAes256Rounds + 1)];
  uint32_t decrypt_keys[4 * (kAes256Rounds + 1)];  // for the equivalent inverse cipher
};

// Fills both key schedules, so it must come before either block call.
void aes256_set_key(Aes256* aes, const uint8_t key[kAes256KeySize]);
// The input is read in full before out is written, so both may be the same buffer.
void aes256_encrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]);
void aes256_decrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]);
void aes256_wipe(Aes256* aes);
