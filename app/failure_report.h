#pragma once

#include <stddef.h>

#include "platform/owners.h"

// The last-error text in UTF-16 as every console line is converted (U+FFFD
// for a malformed piece), then a line feed and a 0 unit, in a new pool
// block; an empty owner when the pool is exhausted.
[[nodiscard]] PoolPtr<CHAR16> widen_failure_line(const char* text);
// Prints the recorded failure on the console; skipped without pool memory.
void print_failure_report();
