// An encrypted stream of a new archive, as 7zz makes one: the key from the
// password by 2^19 rounds without a salt, a fresh random IV for each stream.
#pragma once

#include <stdint.h>

#include "codec/aes_encoder.h"
#include "create/header_writer.h"
#include "read/password.h"

inline constexpr uint32_t kAesWriteCyclesPower = 19;
inline constexpr uint32_t kAesWritePropertySize = 2 + kAesBlockSize;

struct StreamCipher {
  AesEncoder encoder;
  uint8_t properties[kAesWritePropertySize];
  uint64_t plain_size;      // bytes taken
  uint64_t encrypted_size;  // bytes given out
};

// Asks for the password when none is known yet; refuses when the machine
// has no random source. archive names the archive in messages.
[[nodiscard]] int stream_cipher_begin(StreamCipher* cipher, Password* password,
                                      const char* archive);
// Encrypts size bytes into out (room for size + kAesBlockSize); returns
// how many bytes it wrote.
size_t stream_cipher_take(StreamCipher* cipher, const uint8_t* data, size_t size, uint8_t* out);
// The last, zero-filled block: 0 or kAesBlockSize bytes.
size_t stream_cipher_finish(StreamCipher* cipher, uint8_t out[kAesBlockSize]);
// The coder the header names for the stream, once it is finished.
CipherStage stream_cipher_stage(const StreamCipher* cipher);
void stream_cipher_free(StreamCipher* cipher);
