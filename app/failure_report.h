#pragma once

#include <stddef.h>

#include "platform/platform.h"

// The last-error text widened byte by byte (no UTF-8 decoding), then a line
// feed and a 0 unit, in a new pool block; null when the pool is exhausted.
CHAR16* widen_failure_line(const char* text);
// Prints the recorded failure on the console; skipped without pool memory.
void print_failure_report();
