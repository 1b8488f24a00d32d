// The program's single last-error record.
#pragma once

#include <stddef.h>

inline constexpr size_t kLastErrorBufferSize = 256;
inline constexpr char kProgramPrefix[] = "Tarnel: ";

// Records the prefix and the message (cut to fit); later calls overwrite.
void set_error(const char* message);
// Formats into a short local buffer first, then records it like set_error.
void set_error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Record the message and return 1, the failure result: the one way a
// function reports its own failure.
[[nodiscard]] int fail(const char* message);
[[nodiscard]] int fail_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The recorded text, prefix included; empty until something was recorded.
const char* last_error_text();
