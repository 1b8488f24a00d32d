/*
 * Decrypts AES-256 in CBC mode as a stream, and derives its key. The caller parses the coder
 * properties, derives the key from them and the password, starts the decoder with key and IV, then
 * calls aes_decode_step repeatedly with whatever input and output room it has. The decoder carries
 * two things from step to step: the previous ciphertext block, and a decrypted block that did not
 * fit the output.
 */
#include "codec/aes_decoder.h"

#include "codec/sha256.h"
#include "ground/last_error.h"
#include "base/wipe.h"
#include "platform/platform.h"

int aes_parse_properties(const uint8_t* properties, size_t size, AesProperties* parsed) {
  *parsed = AesProperties{};
  if (size == 0) return fail("invalid AES-256 coder properties");
  const uint8_t first = properties[0];
  parsed->cycles_power = first & 0x3F;
  // With neither top bit set there is no salt and no IV, and the properties must be this one byte.
  if ((first & 0xC0) == 0) return size == 1 ? 0 : fail("invalid AES-256 coder properties");
  if (size < 2) return fail("invalid AES-256 coder properties");
  // Each size is a flag bit of the first byte plus a nibble of the second. 53 07 means cycles
  // power 19, no salt and an IV of 0 + 1 + 7 = 8 bytes, so 10 bytes in all.
  const uint32_t salt_size = ((first >> 7) & 1) + (properties[1] >> 4);
  const uint32_t iv_size = ((first >> 6) & 1) + (properties[1] & 0x0F);
  if (size != 2 + salt_size + iv_size || iv_size > kAesBlockSize) {
    return fail("invalid AES-256 coder properties");
  }
  parsed->salt_size = salt_size;
  memcpy(parsed->salt, properties + 2, salt_size);
  // A shorter IV fills the front; the rest keeps the zeros set at the top.
  memcpy(parsed->iv, properties + 2 + salt_size, iv_size);
  return 0;
}

int aes_derive_key(const AesProperties* properties, const uint8_t* password_utf16le,
                   size_t password_size, uint8_t key[kAes256KeySize]) {
  memset(key, 0, kAes256KeySize);
  // No hashing for this value: the key is the salt followed by the password bytes, cut at 32 bytes
  // or padded with zeros.
  if (properties->cycles_power == kAesCyclesPowerNoHash) {
    size_t at = 0;
    for (size_t i = 0; i < properties->salt_size && at < kAes256KeySize; ++i) {
      key[at++] = properties->salt[i];
    }
    for (size_t i = 0; i < password_size && at < kAes256KeySize; ++i) key[at++] = password_utf16le[i];
    return 0;
  }
  // Bounds the work, which doubles with each step of the power, before the shift below uses it.
  if (properties->cycles_power > kAesMaxCyclesPower) {
    return fail_format("AES-256 key derivation with 2^%u rounds (at most 2^%u)",
                       properties->cycles_power, kAesMaxCyclesPower);
  }
  Sha256 hash;
  sha256_init(&hash);
  uint8_t counter[8] = {};
  const uint64_t rounds = uint64_t{1} << properties->cycles_power;
  // One hash runs through all rounds, each adding salt, password and the round number as 8
  // little-endian bytes: round 258 adds 02 01 and six zeros.
  for (uint64_t round = 0; round < rounds; ++round) {
    sha256_update(&hash, properties->salt, properties->salt_size);
    sha256_update(&hash, password_utf16le, password_size);
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<uint8_t>(round >> (8 * i));
    sha256_update(&hash, counter, sizeof(counter));
  }
  sha256_final(&hash, key);
  wipe(counter, sizeof(counter));
  return 0;
}

void aes_decoder_init(AesDecoder* decoder, uint8_t key[kAes256KeySize],
                      const uint8_t iv[kAesBlockSize]) {
  *decoder = AesDecoder{};
  aes256_set_key(&decoder->cipher, key);
  // The caller's key is gone after this; only the expanded round keys remain, in the decoder.
  wipe(key, kAes256KeySize);
  memcpy(decoder->chain, iv, kAesBlockSize);
}

namespace {

void decrypt(AesDecoder* decoder, const uint8_t* in, uint8_t* out) {
  uint8_t block[kAesBlockSize];
  aes256_decrypt_block(&decoder->cipher, in, block);
  for (uint32_t i = 0; i < kAesBlockSize; ++i) block[i] ^= decoder->chain[i];
  // The ciphertext is saved for the next block before out is written, so decrypting in place would
  // still chain correctly.
  memcpy(decoder->chain, in, kAesBlockSize);
  memcpy(out, block, kAesBlockSize);
  wipe(block, sizeof(block));
}

// Copies what fits of the held block. It is used up when held_start reaches held_end, and until
// then no new block may be decrypted into held.
void hand_out_held(AesDecoder* decoder, DecodeStep* step) {
  size_t count = decoder->held_end - decoder->held_start;
  if (count > step->out_size - step->out_used) count = step->out_size - step->out_used;
  memcpy(step->out + step->out_used, decoder->held + decoder->held_start, count);
  step->out_used += count;
  decoder->held_start = static_cast<uint8_t>(decoder->held_start + count);
}

}  // namespace

int aes_decode_step(AesDecoder* decoder, DecodeStep* step) {
  decode_step_reset(step);
  hand_out_held(decoder, step);
  while (decoder->held_start == decoder->held_end && step->out_used < step->out_size) {
    if (step->in_size - step->in_used < kAesBlockSize) {
      // A rest of 1 to 15 bytes is an error only at the end of the input. Otherwise it stays
      // outside in_used, and the caller has to offer it again with more data behind it.
      if (step->in_used < step->in_size && step->in_end) {
        return fail("AES-256 data that is not a whole number of blocks");
      }
      step->needs_input = !step->in_end;
      break;
    }
    const uint8_t* in = step->in + step->in_used;
    step->in_used += kAesBlockSize;
    if (step->out_size - step->out_used >= kAesBlockSize) {
      decrypt(decoder, in, step->out + step->out_used);
      step->out_used += kAesBlockSize;
    } else {
      // With room for 20 bytes, the first block goes straight out, the second lands in held, 4 of
      // its bytes follow, and 12 wait for the next call.
      decrypt(decoder, in, decoder->held);
      decoder->held_start = 0;
      decoder->held_end = kAesBlockSize;
      hand_out_held(decoder, step);
    }
  }
  return 0;
}

// Clears the round keys, the chain and any held plaintext; the decoder's own memory stays with the
// caller.
void aes_decoder_free(AesDecoder* decoder) { wipe(decoder, sizeof(*decoder)); }
