// Byte-oriented, from the cipher's definition: the S-box is built from the
// inverse in GF(2^8) and the affine map, once, at compile time.
#include "codec/aes256.h"

#include "base/wipe.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t times2(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = times2(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

struct Boxes {
  uint8_t forward[256];
  uint8_t inverse[256];
};

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>(x << n | x >> (8 - n)); }

// Inverses through powers of the generator 3: x^-1 = 3^(255 - log3 x).
constexpr Boxes make_boxes() {
  uint8_t power[255] = {};
  uint8_t log[256] = {};
  uint8_t value = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = value;
    log[value] = static_cast<uint8_t>(i);
    value = static_cast<uint8_t>(value ^ times2(value));
  }
  Boxes boxes{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t inverse = x == 0 ? 0 : power[(255 - log[x]) % 255];
    const uint8_t s = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^
                                           rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
    boxes.forward[x] = s;
    boxes.inverse[s] = static_cast<uint8_t>(x);
  }
  return boxes;
}

constexpr Boxes kBoxes = make_boxes();

void add_round_key(uint8_t state[16], const uint8_t* key) {
  for (int i = 0; i < 16; ++i) state[i] ^= key[i];
}

// The state is column-major: byte r + 4c is row r of column c.
void shift_rows(uint8_t s[16], bool inverse) {
  uint8_t copy[16];
  memcpy(copy, s, 16);
  for (int r = 1; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
      s[r + 4 * c] = copy[r + 4 * from];
    }
  }
}

void mix_columns(uint8_t s[16], bool inverse) {
  const uint8_t m[4] = {static_cast<uint8_t>(inverse ? 14 : 2), static_cast<uint8_t>(inverse ? 11 : 3),
                        static_cast<uint8_t>(inverse ? 13 : 1), static_cast<uint8_t>(inverse ? 9 : 1)};
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    const uint8_t a[4] = {col[0], col[1], col[2], col[3]};
    for (int r = 0; r < 4; ++r) {
      col[r] = multiply(a[r], m[0]) ^ multiply(a[(r + 1) % 4], m[1]) ^
               multiply(a[(r + 2) % 4], m[2]) ^ multiply(a[(r + 3) % 4], m[3]);
    }
  }
}

void sub_bytes(uint8_t s[16], const uint8_t* box) {
  for (int i = 0; i < 16; ++i) s[i] = box[s[i]];
}

}  // namespace

void aes256_set_key(Aes256* aes, const uint8_t key[kAes256KeySize]) {
  uint8_t* w = aes->round_keys;
  memcpy(w, key, kAes256KeySize);
  uint8_t round_constant = 1;
  for (uint32_t i = 8; i < 4 * (kAes256Rounds + 1); ++i) {
    uint8_t t[4];
    memcpy(t, w + 4 * (i - 1), 4);
    if (i % 8 == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(kBoxes.forward[t[1]] ^ round_constant);
      t[1] = kBoxes.forward[t[2]];
      t[2] = kBoxes.forward[t[3]];
      t[3] = kBoxes.forward[first];
      round_constant = times2(round_constant);
    } else if (i % 8 == 4) {
      for (uint8_t& b : t) b = kBoxes.forward[b];
    }
    for (int b = 0; b < 4; ++b) w[4 * i + b] = w[4 * (i - 8) + b] ^ t[b];
  }
}

void aes256_encrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]) {
  uint8_t s[16];
  memcpy(s, in, 16);
  add_round_key(s, aes->round_keys);
  for (uint32_t round = 1; round <= kAes256Rounds; ++round) {
    sub_bytes(s, kBoxes.forward);
    shift_rows(s, false);
    if (round != kAes256Rounds) mix_columns(s, false);
    add_round_key(s, aes->round_keys + 16 * round);
  }
  memcpy(out, s, 16);
  wipe(s, sizeof(s));
}

void aes256_decrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]) {
  uint8_t s[16];
  memcpy(s, in, 16);
  add_round_key(s, aes->round_keys + 16 * kAes256Rounds);
  for (uint32_t round = kAes256Rounds; round-- > 0;) {
    shift_rows(s, true);
    sub_bytes(s, kBoxes.inverse);
    add_round_key(s, aes->round_keys + 16 * round);
    if (round != 0) mix_columns(s, true);
  }
  memcpy(out, s, 16);
  wipe(s, sizeof(s));
}

void aes256_wipe(Aes256* aes) { wipe(aes, sizeof(*aes)); }
