/*
 * Turns plaintext that arrives in pieces of arbitrary size into CBC ciphertext. After init has
 * loaded key and IV, encode passes whole blocks through and keeps a remainder in pending, which
 * finish zero-fills and encrypts. The chain block links calls together, so pieces must come in
 * stream order, with finish last.
 */
#include "codec/aes_encoder.h"

#include "base/wipe.h"
#include "platform/platform.h"

namespace {

void encrypt(AesEncoder* encoder, const uint8_t* in, uint8_t* out) {
  uint8_t block[kAesBlockSize];
  for (uint32_t i = 0; i < kAesBlockSize; ++i) block[i] = in[i] ^ encoder->chain[i];
  aes256_encrypt_block(&encoder->cipher, block, encoder->chain);
  memcpy(out, encoder->chain, kAesBlockSize);
  wipe(block, sizeof(block));
}

}  // namespace

void aes_encoder_init(AesEncoder* encoder, uint8_t key[kAes256KeySize],
                      const uint8_t iv[kAesBlockSize]) {
  *encoder = AesEncoder{};
  aes256_set_key(&encoder->cipher, key);
  wipe(key, kAes256KeySize);
  memcpy(encoder->chain, iv, kAesBlockSize);
}

size_t aes_encode(AesEncoder* encoder, const uint8_t* in, size_t in_size, uint8_t* out) {
  size_t written = 0;
  while (in_size > 0) {
    // Whole blocks bypass pending only while it is empty, or they would overtake bytes held
    // earlier. With 10 bytes pending and 30 arriving, 6 complete a block, 16 go straight through
    // and 8 stay pending.
    if (encoder->pending_size == 0 && in_size >= kAesBlockSize) {
      encrypt(encoder, in, out + written);
      written += kAesBlockSize;
      in += kAesBlockSize;
      in_size -= kAesBlockSize;
      continue;
    }
    size_t count = kAesBlockSize - encoder->pending_size;
    if (count > in_size) count = in_size;
    memcpy(encoder->pending + encoder->pending_size, in, count);
    encoder->pending_size += static_cast<uint32_t>(count);
    in += count;
    in_size -= count;
    if (encoder->pending_size == kAesBlockSize) {
      encrypt(encoder, encoder->pending, out + written);
      written += kAesBlockSize;
      encoder->pending_size = 0;
    }
  }
  return written;
}

size_t aes_encode_finish(AesEncoder* encoder, uint8_t out[kAesBlockSize]) {
  if (encoder->pending_size == 0) return 0;
  // Past pending_size the buffer may still hold plaintext of an earlier block, so it is cleared
  // here.
  memset(encoder->pending + encoder->pending_size, 0, kAesBlockSize - encoder->pending_size);
  encrypt(encoder, encoder->pending, out);
  encoder->pending_size = 0;
  return kAesBlockSize;
}

void aes_encoder_free(AesEncoder* encoder) { wipe(encoder, sizeof(*encoder)); }
