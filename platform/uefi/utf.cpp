/*
 * Converts text between UTF-8 and UTF-16. Utf8Decoder::feed gathers a sequence over several calls
 * and hands out a code point once its last byte is in and the value has passed the checks; after
 * the last feed, finish reports a sequence cut short. The UTF-16 functions keep nothing between
 * calls, so utf16_to_utf8 can run once to measure and again to write.
 */
#include "platform/uefi/utf.h"

namespace {

bool is_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks the length by range alone, so callers must replace surrogates and values above 0x10FFFF
// first. The bytes are built locally, which lets a null ret still yield the length.
size_t utf8_encode(uint32_t code_point, char* ret) {
  char bytes[4];
  size_t length;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    length = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 4;
  }
  if (ret != nullptr) {
    for (size_t i = 0; i < length; ++i) ret[i] = bytes[i];
  }
  return length;
}

}  // namespace

int Utf8Decoder::start(uint8_t byte, uint32_t* ret) {
  if (byte < 0x80) {
    *ret = byte;
    return 1;
  }
  // C0 and C1 could only start overlong forms; F5 and up exceed U+10FFFF.
  if (byte >= 0xC2 && byte <= 0xDF) {
    // minimum_ is the smallest value that needs this length; feed uses it to refuse overlong forms
    // such as E0 80 80, which decodes to 0.
    code_point_ = byte & 0x1F, minimum_ = 0x80, remaining_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F, minimum_ = 0x800, remaining_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07, minimum_ = 0x10000, remaining_ = 3;
  } else {
    *ret = kReplacementCharacter;
    return 1;
  }
  return 0;
}

int Utf8Decoder::feed(uint8_t byte, uint32_t ret[2]) {
  if (remaining_ == 0) return start(byte, ret);
  if ((byte & 0xC0) != 0x80) {
    // The sequence broke off; the byte that broke it starts afresh.
    remaining_ = 0;
    ret[0] = kReplacementCharacter;
    // C3 then 'A' gives U+FFFD and 'A', two code points; C3 then E2 gives only U+FFFD and leaves a
    // new sequence open.
    return 1 + start(byte, ret + 1);
  }
  // Each continuation byte adds six bits: E2 82 AC goes through 0x2 and 0x82 to 0x20AC.
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--remaining_ > 0) return 0;
  // The lead byte cannot rule these out: F4 90 80 80 reaches 0x110000, and ED A0 80 the surrogate
  // 0xD800.
  const bool valid =
      code_point_ >= minimum_ && code_point_ <= 0x10FFFF && !is_surrogate(code_point_);
  ret[0] = valid ? code_point_ : kReplacementCharacter;
  return 1;
}

int Utf8Decoder::finish(uint32_t* ret) {
  if (remaining_ == 0) return 0;
  remaining_ = 0;
  *ret = kReplacementCharacter;
  return 1;
}

int utf16_encode(uint32_t code_point, uint16_t ret[2]) {
  if (code_point < 0x10000) {
    ret[0] = static_cast<uint16_t>(code_point);
    return 1;
  }
  // The 20 bits left are split in halves: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
  code_point -= 0x10000;
  ret[0] = static_cast<uint16_t>(0xD800 | (code_point >> 10));
  ret[1] = static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF));
  return 2;
}

size_t utf16_to_utf8(const uint16_t* text, char* ret) {
  size_t length = 0;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t code_point = text[i];
    // Reading text[i + 1] stays inside the text: text[i] is not the NUL, so at worst the next unit
    // is, and that is no low surrogate.
    if (is_high_surrogate(code_point) && is_low_surrogate(text[i + 1])) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_surrogate(code_point)) {
      code_point = kReplacementCharacter;
    }
    length += utf8_encode(code_point, ret == nullptr ? nullptr : ret + length);
  }
  if (ret != nullptr) ret[length] = '\0';
  return length;
}
