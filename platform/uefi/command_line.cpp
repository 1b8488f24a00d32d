/*
 * Cuts UTF-16 text into words and judges whether raw boot data reads as such text.
 * load_options_text only measures and changes nothing, split_words does the cutting, and
 * is_program_word looks at a word already cut and 0-terminated. Storage comes from the caller,
 * sized by the header's two helpers.
 */
#include "platform/uefi/command_line.h"

namespace {

bool is_blank(uint16_t unit) { return unit == u' ' || unit == u'\t'; }

// One word starting at *at (not a blank) into out, 0-terminated; *at ends
// after it. Returns the units written with the terminator.
size_t take_word(const uint16_t* units, size_t count, size_t* at, uint16_t* out) {
  size_t length = 0;
  bool quoted = false;
  size_t i = *at;
  for (; i < count; ++i) {
    const uint16_t unit = units[i];
    if (!quoted && is_blank(unit)) break;
    if (unit == u'"') {
      quoted = !quoted;
    } else if (unit == u'^' && i + 1 < count) {
      // The unit taken is not tested, so a^ b is one word, "a b", and this holds inside quotes
      // too. A caret at the very end has nothing to take and is kept itself.
      out[length++] = units[++i];
    } else {
      out[length++] = unit;
    }
  }
  *at = i;
  out[length] = 0;
  return length + 1;
}

uint16_t unit_at(const uint8_t* bytes, size_t index) {
  // Built from single bytes, low one first, so the data needs no 16-bit alignment: 0x41 0x00 gives
  // 0x0041.
  return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

bool is_text_unit(uint16_t unit) {
  if (unit == u'\t') return true;
  if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) return false;
  if (unit >= 0xE000 && unit <= 0xF8FF) return false;
  if (unit >= 0xFDD0 && unit <= 0xFDEF) return false;
  return unit != 0xFFFE && unit != 0xFFFF;
}

uint16_t ascii_lower(uint16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<uint16_t>(unit + 0x20) : unit;
}

// Compares ignoring ASCII letter case; text is lower case ASCII.
bool same_ascii(const uint16_t* units, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (ascii_lower(units[i]) != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

}  // namespace

size_t split_words(const uint16_t* units, size_t count, uint16_t* storage, uint16_t** words) {
  size_t found = 0;
  size_t at = 0;
  for (;;) {
    while (at < count && is_blank(units[at])) ++at;
    if (at == count) return found;
    words[found++] = storage;
    // A word writes at most the units it read and a terminator, and a blank parts it from the
    // next, so count + 1 units suffice: "a b" reads three and fills four.
    storage += take_word(units, count, &at, storage);
  }
}

size_t load_options_text(const void* data, size_t size) {
  if (data == nullptr || size % 2 != 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t available = size / 2;
  bool started = false;
  size_t length = 0;
  while (length < available) {
    const uint16_t unit = unit_at(bytes, length);
    if (unit == 0) break;
    if (!started && !is_blank(unit)) {
      if (unit < 0x20 || unit > 0x7E) return 0;
      started = true;
    }
    // Pairs are stepped over whole below, so a low surrogate met here has no high one before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool paired = length + 1 < available && unit_at(bytes, length + 1) >= 0xDC00 &&
                          unit_at(bytes, length + 1) <= 0xDFFF;
      if (!paired) return 0;
      length += 2;
      continue;
    }
    if (!is_text_unit(unit)) return 0;
    ++length;
  }
  // Leading blanks are part of the length, but blanks alone give 0.
  return started ? length : 0;
}

bool is_program_word(const uint16_t* word) {
  size_t length = 0;
  while (word[length] != 0) ++length;
  if (length == 6 && same_ascii(word, "tarnel", 6)) return true;
  // The length test comes first, as a shorter word would put the start of the comparison before
  // the word.
  return length >= 4 && same_ascii(word + length - 4, ".efi", 4);
}
