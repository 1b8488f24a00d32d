// The host console is standard output: the failure line is written there
// too, UTF-16 turned back into UTF-8, after everything printed before it.
#include <stdio.h>

#include "platform/host/host_paths.h"
#include "platform/platform.h"

namespace {

void put_utf8(UINT32 code_point) {
  char bytes[4];
  fwrite(bytes, 1, static_cast<size_t>(host_append_utf8(bytes, code_point) - bytes), stdout);
}

}  // namespace

extern "C" UINTN Print(const CHAR16* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  UINTN printed = 0;
  for (const CHAR16* f = format; *f != 0; ++f) {
    if (f[0] == u'%' && f[1] == u's') {
      for (const CHAR16* s = va_arg(arguments, const CHAR16*); *s != 0; ++s, ++printed)
        put_utf8(*s);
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
