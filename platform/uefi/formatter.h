// printf-style formatting without a C library, for the firmware build; it
// includes no firmware header so the host tests can hold it against glibc.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Where formatted bytes go: a caller's buffer, or the console in pieces, so
// that no output has a fixed length limit.
struct FormatSink {
  void (*put)(FormatSink* sink, const char* bytes, size_t count);
};

// The conversions %d %i %u %x %X %c %s %p %%, flags '-' and '0', a width and
// the length modifiers hh h l ll z, with C's meanings. Returns the number of
// bytes produced.
size_t tarnel_format(FormatSink* sink, const char* format, va_list arguments);

// C's vsnprintf over tarnel_format.
int tarnel_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
