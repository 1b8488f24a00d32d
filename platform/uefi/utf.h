// UTF-8 and UTF-16 conversions between the program (UTF-8) and the firmware
// (UTF-16): arguments in, console output out. No firmware header, so the host
// tests can run them.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 a byte at a time, since console output arrives in pieces
// that may split a sequence. Malformed input (stray or missing continuation
// bytes, overlong forms, surrogates, values above U+10FFFF) decodes as
// U+FFFD.
class Utf8Decoder {
 public:
  // Returns how many code points (0 to 2) this byte completes into ret.
  int feed(uint8_t byte, uint32_t ret[2]);
  // Ends the input: 1 when a sequence was left unfinished (U+FFFD in *ret).
  int finish(uint32_t* ret);

 private:
  int start(uint8_t byte, uint32_t* ret);

  uint32_t code_point_ = 0;
  uint32_t minimum_ = 0;
  int remaining_ = 0;
};

// Writes one code point as UTF-16; returns the number of units (1 or 2).
int utf16_encode(uint32_t code_point, uint16_t ret[2]);

// UTF-16 (NUL-terminated) to UTF-8; an unpaired surrogate becomes U+FFFD.
// Returns the length in bytes without the NUL; with ret null it only
// measures, else it writes that many bytes and a NUL.
size_t utf16_to_utf8(const uint16_t* text, char* ret);
