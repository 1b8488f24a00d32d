// A line for where failures and warnings go: standard error on Linux, the
// console in the firmware.
#pragma once

#include "platform/owners.h"
#include "platform/platform.h"

// text in UTF-16 as every console line is converted (U+FFFD for a malformed
// piece), then a line feed and a 0 unit, in a new pool block; an empty owner
// when the pool is exhausted.
[[nodiscard]] PoolPtr<CHAR16> widen_diagnostic_line(const char* text);
// Prints text as such a line; skipped without pool memory.
void print_diagnostic_line(const char* text);
