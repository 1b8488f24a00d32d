// Appending n bytes to a message multiplies its CRC (less the constant the
// inversions add, which the CRC of B carries) by x^(8n) modulo the
// polynomial; x^(2^k) for every k is a table built at compile time, so a
// shift costs one product per set bit of 8n.
#include "codec/crc32_combine.h"

#include "codec/crc32.h"

namespace {

constexpr uint32_t kOne = 0x80000000u;  // the polynomial 1, bit-reflected

// a * b modulo the polynomial, both bit-reflected.
constexpr uint32_t multiply(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1u) != 0 ? (b >> 1) ^ kCrc32Polynomial : b >> 1;
  }
  return product;
}

// 8 times a 64-bit length: up to x^(2^66).
constexpr int kPowerCount = 67;

struct Powers {
  uint32_t of_two[kPowerCount];  // x^(2^k)
};

constexpr Powers build_powers() {
  Powers powers{};
  powers.of_two[0] = kOne >> 1;  // x
  for (int k = 1; k < kPowerCount; ++k) {
    powers.of_two[k] = multiply(powers.of_two[k - 1], powers.of_two[k - 1]);
  }
  return powers;
}

constexpr Powers kPowers = build_powers();

// crc times x^(8 * length).
uint32_t shift(uint32_t crc, uint64_t length) {
  // 8 * length may pass 64 bits: bit j of length stands for x^(2^(j + 3)).
  for (int k = 3; length != 0; ++k, length >>= 1) {
    if ((length & 1u) != 0) crc = multiply(kPowers.of_two[k], crc);
  }
  return crc;
}

}  // namespace

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  return shift(crc_a, length_b) ^ crc_b;
}

uint32_t crc32_tail(uint32_t crc_ab, uint32_t crc_a, uint64_t length_b) {
  return shift(crc_a, length_b) ^ crc_ab;
}
