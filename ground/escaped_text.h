// Names as they are shown: a stored name may hold any byte, and a line feed
// or an escape sequence printed as it is would forge lines or drive the
// terminal. Control characters (below 0x20, and 0x7F) show as \xNN.
#pragma once

#include <stddef.h>

// printf of text, escaped.
void print_escaped(const char* text);
// The length of the escaped text, without a terminator.
size_t escaped_length(const char* text);
// The escaped text in out, cut to fit and always terminated.
void escape_into(char* out, size_t size, const char* text);
