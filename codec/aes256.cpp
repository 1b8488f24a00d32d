// Word-oriented, from the cipher's definition: the S-box is built from the
// inverse in GF(2^8) and the affine map, and each round's SubBytes and
// MixColumns folded into four tables of 256 words, once, at compile time.
// Decryption is the equivalent inverse cipher (InvMixColumns moved into the
// round keys), so both directions run one table round per step.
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

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>(x << n | x >> (8 - n)); }

constexpr uint32_t rotr32(uint32_t x, int n) { return n == 0 ? x : x >> n | x << (32 - n); }

constexpr uint32_t column(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(c) << 8 | d;
}

// Column words are big-endian: row 0 in the top byte.
struct Tables {
  uint8_t forward[256];
  uint8_t inverse[256];
  uint32_t encrypt[4][256];  // SubBytes, then MixColumns, of one byte in row k
  uint32_t decrypt[4][256];  // InvSubBytes, then InvMixColumns
};

// Inverses through powers of the generator 3: x^-1 = 3^(255 - log3 x).
constexpr Tables make_tables() {
  uint8_t power[255] = {};
  uint8_t log[256] = {};
  uint8_t value = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = value;
    log[value] = static_cast<uint8_t>(i);
    value = static_cast<uint8_t>(value ^ times2(value));
  }
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t inverse = x == 0 ? 0 : power[(255 - log[x]) % 255];
    const uint8_t s = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^
                                           rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
    t.forward[x] = s;
    t.inverse[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.forward[x];
    const uint8_t i = t.inverse[x];
    const uint32_t e = column(multiply(s, 2), s, s, multiply(s, 3));
    const uint32_t d = column(multiply(i, 14), multiply(i, 9), multiply(i, 13), multiply(i, 11));
    for (int k = 0; k < 4; ++k) {
      t.encrypt[k][x] = rotr32(e, 8 * k);
      t.decrypt[k][x] = rotr32(d, 8 * k);
    }
  }
  return t;
}

constexpr Tables kTables = make_tables();

constexpr uint32_t kWords = 4 * (kAes256Rounds + 1);

uint8_t byte_of(uint32_t word, int row) { return static_cast<uint8_t>(word >> (24 - 8 * row)); }

uint32_t load_column(const uint8_t* bytes) {
  return column(bytes[0], bytes[1], bytes[2], bytes[3]);
}

void store_column(uint8_t* bytes, uint32_t word) {
  for (int row = 0; row < 4; ++row) bytes[row] = byte_of(word, row);
}

uint32_t sub_word(uint32_t word) {
  return column(kTables.forward[byte_of(word, 0)], kTables.forward[byte_of(word, 1)],
                kTables.forward[byte_of(word, 2)], kTables.forward[byte_of(word, 3)]);
}

uint32_t inverse_mix_column(uint32_t word) {
  const uint32_t sub = sub_word(word);  // the tables undo it
  return kTables.decrypt[0][byte_of(sub, 0)] ^ kTables.decrypt[1][byte_of(sub, 1)] ^
         kTables.decrypt[2][byte_of(sub, 2)] ^ kTables.decrypt[3][byte_of(sub, 3)];
}

// One table round. step 1: ShiftRows (row k of column c from column c + k);
// step 3: InvShiftRows (from column c - k, that is c + 3k modulo 4).
void table_round(const uint32_t (*tables)[256], int step, const uint32_t in[4],
                 const uint32_t* key, uint32_t out[4]) {
  for (int c = 0; c < 4; ++c) {
    out[c] = tables[0][byte_of(in[c], 0)] ^ tables[1][byte_of(in[(c + step) % 4], 1)] ^
             tables[2][byte_of(in[(c + 2 * step) % 4], 2)] ^
             tables[3][byte_of(in[(c + 3 * step) % 4], 3)] ^ key[c];
  }
}

void last_round(const uint8_t* box, int step, const uint32_t in[4], const uint32_t* key,
                uint8_t out[kAesBlockSize]) {
  for (int c = 0; c < 4; ++c) {
    const uint32_t word =
        column(box[byte_of(in[c], 0)], box[byte_of(in[(c + step) % 4], 1)],
               box[byte_of(in[(c + 2 * step) % 4], 2)], box[byte_of(in[(c + 3 * step) % 4], 3)]);
    store_column(out + 4 * c, word ^ key[c]);
  }
}

void run_rounds(const uint32_t* keys, const uint32_t (*tables)[256], const uint8_t* box, int step,
                const uint8_t in[kAesBlockSize], uint8_t out[kAesBlockSize]) {
  uint32_t state[4];
  uint32_t next[4];
  for (int c = 0; c < 4; ++c) state[c] = load_column(in + 4 * c) ^ keys[c];
  for (uint32_t round = 1; round < kAes256Rounds; ++round) {
    table_round(tables, step, state, keys + 4 * round, next);
    memcpy(state, next, sizeof(state));
  }
  last_round(box, step, state, keys + 4 * kAes256Rounds, out);
  wipe(state, sizeof(state));
  wipe(next, sizeof(next));
}

}  // namespace

void aes256_set_key(Aes256* aes, const uint8_t key[kAes256KeySize]) {
  uint32_t* w = aes->encrypt_keys;
  for (uint32_t i = 0; i < 8; ++i) w[i] = load_column(key + 4 * i);
  uint8_t round_constant = 1;
  for (uint32_t i = 8; i < kWords; ++i) {
    uint32_t t = w[i - 1];
    if (i % 8 == 0) {
      t = sub_word(t << 8 | t >> 24) ^ static_cast<uint32_t>(round_constant) << 24;
      round_constant = times2(round_constant);
    } else if (i % 8 == 4) {
      t = sub_word(t);
    }
    w[i] = w[i - 8] ^ t;
  }
  // The decryption rounds take the keys last first, InvMixColumns applied
  // to all but the outer two.
  uint32_t* d = aes->decrypt_keys;
  for (uint32_t round = 0; round <= kAes256Rounds; ++round) {
    const uint32_t* from = w + 4 * (kAes256Rounds - round);
    const bool outer = round == 0 || round == kAes256Rounds;
    for (int c = 0; c < 4; ++c) d[4 * round + c] = outer ? from[c] : inverse_mix_column(from[c]);
  }
}

void aes256_encrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]) {
  run_rounds(aes->encrypt_keys, kTables.encrypt, kTables.forward, 1, in, out);
}

void aes256_decrypt_block(const Aes256* aes, const uint8_t in[kAesBlockSize],
                          uint8_t out[kAesBlockSize]) {
  run_rounds(aes->decrypt_keys, kTables.decrypt, kTables.inverse, 3, in, out);
}

void aes256_wipe(Aes256* aes) { wipe(aes, sizeof(*aes)); }
