// The one pair of UTF-8 and UTF-16 conversions: names and paths inside the
// program are UTF-8, the archive's names and the firmware's are UTF-16. Both
// directions are strict (no overlong forms, no surrogates in UTF-8, nothing
// above U+10FFFF, no cut-off sequence, no unpaired UTF-16 surrogate); a
// caller that only displays text may ask for U+FFFD in place of each
// malformed piece instead. No allocation here: a caller measures first
// (output null), then converts into a buffer of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

enum class TextFault : uint8_t {
  none,
  malformed,       // UTF-8: a byte that cannot lead, a missing continuation byte, an overlong form
  truncated,       // UTF-8: the text ends inside a sequence
  not_scalar,      // UTF-8: the form of a surrogate (U+D800..U+DFFF) or of a value above U+10FFFF
  lone_surrogate,  // UTF-16: a high surrogate not followed by a low one, or a low one alone
};

struct Decoded {
  uint32_t code_point;  // when fault is none
  size_t length;        // bytes or units taken; on a fault, those of the malformed piece (>= 1)
  TextFault fault;
};

// One code point from the start of available (>= 1) bytes or units.
[[nodiscard]] Decoded utf8_decode(const uint8_t* bytes, size_t available);
[[nodiscard]] Decoded utf16_decode(const uint16_t* units, size_t available);
// A scalar value (no surrogate, at most U+10FFFF) into 1 to 4 bytes or 1 to 2
// units; returns how many it wrote.
size_t utf8_encode(uint32_t code_point, uint8_t ret[4]);
size_t utf16_encode(uint32_t code_point, uint16_t ret[2]);

enum class TextMode : uint8_t { strict, replace };

struct Converted {
  size_t length;    // output units or bytes, without the terminator
  TextFault fault;  // strict: the first fault, and nothing was written; replace: none
  size_t fault_at;  // where that fault starts in the input
};

// Converts count input bytes or units. With ret null it only measures; else
// ret holds length + 1 and gets the text and a 0 terminator.
[[nodiscard]] Converted utf8_to_utf16(const char* text, size_t count, uint16_t* ret, TextMode mode);
[[nodiscard]] Converted utf16_to_utf8(const uint16_t* units, size_t count, char* ret,
                                      TextMode mode);

// Units before the 0 terminator.
size_t utf16_length(const uint16_t* units);

// UTF-8 that arrives in pieces (console output), decoded a byte at a time
// with U+FFFD for each malformed piece, as utf8_to_utf16 replaces them.
class Utf8Stream {
 public:
  // Returns how many code points (0 to 2) this byte completes into ret.
  int feed(uint8_t byte, uint32_t ret[2]);
  // Ends the input: 1 when a sequence was left unfinished (U+FFFD in *ret).
  int finish(uint32_t* ret);

 private:
  uint8_t pending_[4] = {};
  size_t count_ = 0;
};
