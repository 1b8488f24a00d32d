// Things a command passes over and goes on: each is printed as a
// "WARNING: ..." line where failures go, and the run ends with 7zz's
// warning status.
#pragma once

#include <stdint.h>

void warn_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint64_t warning_count();
