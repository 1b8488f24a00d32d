#include "codec/crc32_fold.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#elif defined(__aarch64__)
#include <arm_acle.h>
#include <string.h>
#endif

namespace {

// 0 not yet known, 1 absent, 2 present. Every caller that finds it unknown
// stores the same answer, so the race is harmless; atomics keep it defined.
int fold_state = 0;

#if defined(__x86_64__)

bool processor_has_fold() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0;
}

// Folding constants of the reflected polynomial: x^(4*128+32), x^(4*128-32),
// x^(128+32), x^(128-32) and x^64 modulo it, then the polynomial and its
// Barrett quotient, each bit-reflected.
__attribute__((target("pclmul,sse2"))) inline __m128i fold_128(__m128i value, __m128i keys,
                                                                 __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, keys, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, keys, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t fold_x86(uint32_t state, const uint8_t* bytes,
                                                          uint64_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load(bytes + 16);
  __m128i x3 = load(bytes + 32);
  __m128i x4 = load(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x1 = fold_128(x1, k1k2, load(bytes));
    x2 = fold_128(x2, k1k2, load(bytes + 16));
    x3 = fold_128(x3, k1k2, load(bytes + 32));
    x4 = fold_128(x4, k1k2, load(bytes + 48));
  }
  x1 = fold_128(x1, k3k4, x2);
  x1 = fold_128(x1, k3k4, x3);
  x1 = fold_128(x1, k3k4, x4);
  for (; length >= 16; bytes += 16, length -= 16) x1 = fold_128(x1, k3k4, load(bytes));
  // 128 bits to 64, then 64 to 32, then Barrett's reduction to the CRC.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, mask32), poly_mu, 0x00);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, quotient), 4)));
}

#elif defined(__aarch64__)

bool processor_has_fold() {
  uint64_t features = 0;
  // The CRC32 field, bits 16 to 19; readable at every level the program runs at
  // (Linux emulates the read for processes).
  __asm__ volatile("mrs %0, ID_AA64ISAR0_EL1" : "=r"(features));
  return ((features >> 16) & 0xF) != 0;
}

__attribute__((target("+crc"))) uint32_t fold_arm(uint32_t state, const uint8_t* bytes,
                                                   uint64_t length) {
  for (; length >= 8; bytes += 8, length -= 8) {
    uint64_t word = 0;
    memcpy(&word, bytes, 8);
    state = __crc32d(state, word);
  }
  return state;
}

#else

bool processor_has_fold() { return false; }

#endif

}  // namespace

bool crc32_fold_available() {
  int known = __atomic_load_n(&fold_state, __ATOMIC_RELAXED);
  if (known == 0) {
    known = processor_has_fold() ? 2 : 1;
    __atomic_store_n(&fold_state, known, __ATOMIC_RELAXED);
  }
  return known == 2;
}

uint32_t crc32_fold(uint32_t state, const uint8_t* bytes, uint64_t length) {
#if defined(__x86_64__)
  return fold_x86(state, bytes, length);
#elif defined(__aarch64__)
  return fold_arm(state, bytes, length);
#else
  (void)bytes;
  (void)length;
  return state;
#endif
}
