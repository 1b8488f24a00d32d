#pragma once

#include <stddef.h>

#include "platform/platform.h"

// The last-error text in UTF-16 as every console line is converted (U+FFFD
// for a malformed piece, such as a sequence the record's length cut), then a
// line feed and a 0 unit, in a new pool block; null when the pool is exhausted.
CHAR16* widen_failure_line(const char* text);
// Prints the recorded failure on the console; skipped without pool memory.
void print_failure_report();
