/*
 * Shows control bytes as four characters and passes other bytes, UTF-8 included, through
 * unchanged. shown_form() produces the form for both printing and copying, while escaped_length()
 * counts the same forms without writing them, so the two must change together.
 */
#include "ground/escaped_text.h"

#include "platform/platform.h"

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

constexpr char kHex[] = "0123456789ABCDEF";

// Writes one byte's shown form at out; returns its length (1 or 4).
size_t shown_form(unsigned char c, char* out) {
  if (!is_control(c)) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kHex[c >> 4];
  out[3] = kHex[c & 0xF];
  return 4;
}

}  // namespace

void print_escaped(const char* text) {
  // Small pieces: the firmware stack is small and names may be long.
  char piece[132];
  size_t used = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Leaves room for the longest form and the terminator: at 127 used, four more bytes end at
    // 131, the last index.
    if (used + 4 >= sizeof(piece)) {
      piece[used] = '\0';
      printf("%s", piece);
      used = 0;
    }
    used += shown_form(static_cast<unsigned char>(*p), piece + used);
  }
  piece[used] = '\0';
  if (used != 0) printf("%s", piece);
}

size_t escaped_length(const char* text) {
  size_t length = 0;
  for (const char* p = text; *p != '\0'; ++p) length += is_control(static_cast<unsigned char>(*p)) ? 4 : 1;
  return length;
}

void escape_into(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t used = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    char form[4];
    const size_t length = shown_form(static_cast<unsigned char>(*p), form);
    // Stops before a form that would not fit whole, so no escape is cut midway; size 5 holds
    // exactly one.
    if (used + length >= size) break;
    memcpy(out + used, form, length);
    used += length;
  }
  out[used] = '\0';
}
