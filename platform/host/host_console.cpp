// The host console is standard output, the failure line goes to standard
// error: UTF-16 turned back into UTF-8, after everything printed before it.
#include <stdio.h>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// Writes the units up to the 0 unit as UTF-8, U+FFFD for a lone surrogate
// as the firmware console shows one; returns the units written.
UINTN put_utf16(const CHAR16* text, size_t count, FILE* stream = stdout) {
  for (size_t at = 0; at < count;) {
    const Decoded decoded = utf16_decode(text + at, count - at);
    const uint32_t code_point =
        decoded.fault == TextFault::none ? decoded.code_point : kReplacementCharacter;
    uint8_t bytes[4];
    fwrite(bytes, 1, utf8_encode(code_point, bytes), stream);
    at += decoded.length;
  }
  return count;
}

}  // namespace

extern "C" UINTN Print(const CHAR16* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  UINTN printed = 0;
  for (const CHAR16* f = format; *f != 0;) {
    if (f[0] == u'%' && f[1] == u's') {
      const CHAR16* text = va_arg(arguments, const CHAR16*);
      printed += put_utf16(text, utf16_length(text));
      f += 2;
    } else {
      size_t run = 0;
      while (f[run] != 0 && !(f[run] == u'%' && f[run + 1] == u's')) ++run;
      printed += put_utf16(f, run);
      f += run;
    }
  }
  va_end(arguments);
  fflush(stdout);
  return printed;
}

extern "C" UINTN TarnelPrintFailure(const CHAR16* line) {
  fflush(stdout);
  const UINTN printed = put_utf16(line, utf16_length(line), stderr);
  fflush(stderr);
  return printed;
}
