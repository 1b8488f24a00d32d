// The host console is standard output: the failure line is written there
// too, UTF-16 turned back into UTF-8, after everything printed before it.
#include <stdio.h>

#include "platform/platform.h"

namespace {

void put_utf8(UINT32 code_point) {
  if (code_point < 0x80) {
    putchar(static_cast<int>(code_point));
  } else if (code_point < 0x800) {
    putchar(0xC0 | (code_point >> 6));
    putchar(0x80 | (code_point & 0x3F));
  } else {
    putchar(0xE0 | (code_point >> 12));
    putchar(0x80 | ((code_point >> 6) & 0x3F));
    putchar(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

extern "C" UINTN Print(const CHAR16* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  UINTN printed = 0;
  for (const CHAR16* f = format; *f != 0; ++f) {
    if (f[0] == u'%' && f[1] == u's') {
      for (const CHAR16* s = va_arg(arguments, const CHAR16*); *s != 0; ++s, ++printed) put_utf8(*s);
      ++f;
    } else {
      put_utf8(*f);
      ++printed;
    }
  }
  va_end(arguments);
  fflush(stdout);
  return printed;
}
