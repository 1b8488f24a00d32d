/*
 * Encrypts one stream and keeps the byte counts the header needs. Begin draws the IV and derives
 * the key, take runs for each piece of data, finish closes the last block, and only then does the
 * stage describe the whole stream.
 */
#include "create/stream_cipher.h"

#include "base/wipe.h"
#include "ground/last_error.h"
#include "platform/platform.h"

int stream_cipher_begin(StreamCipher* cipher, Password* password, const char* archive) {
  *cipher = StreamCipher{};
  AesProperties properties{};
  properties.cycles_power = kAesWriteCyclesPower;
  if (status_failed(TarnelRandomBytes(properties.iv, kAesBlockSize))) {
    return fail("no random number source on this machine");
  }
  // No salt, a 16-byte IV: the size bits of 7z's two property bytes.
  cipher->properties[0] = static_cast<uint8_t>(0x40 | kAesWriteCyclesPower);
  // 15 here plus the one from the first byte makes the 16-byte IV; the high four bits stay 0 for
  // no salt.
  cipher->properties[1] = kAesBlockSize - 1;
  memcpy(cipher->properties + 2, properties.iv, kAesBlockSize);
  uint8_t key[kAes256KeySize];
  if (password_key(password, archive, &properties, key) != 0) return 1;
  aes_encoder_init(&cipher->encoder, key, properties.iv);
  return 0;
}

size_t stream_cipher_take(StreamCipher* cipher, const uint8_t* data, size_t size, uint8_t* out) {
  const size_t written = aes_encode(&cipher->encoder, data, size, out);
  cipher->plain_size += size;
  cipher->encrypted_size += written;
  return written;
}

size_t stream_cipher_finish(StreamCipher* cipher, uint8_t out[kAesBlockSize]) {
  const size_t written = aes_encode_finish(&cipher->encoder, out);
  cipher->encrypted_size += written;
  return written;
}

CipherStage stream_cipher_stage(const StreamCipher* cipher) {
  // The plain size is what tells a reader where the zero fill begins.
  return {aes_coder(cipher->properties, kAesWritePropertySize), cipher->plain_size};
}

void stream_cipher_free(StreamCipher* cipher) { wipe(cipher, sizeof(*cipher)); }
