// The program's single last-error record.
#pragma once

#include <stdarg.h>
#include <stddef.h>

inline constexpr char kProgramPrefix[] = "Tarnel: ";
// Records up to this size (terminator included) need no memory.
inline constexpr size_t kInlineErrorSize = 256;

// Records the prefix and the whole message, however long; later calls
// overwrite. Only when a long message finds no memory is it cut to what
// the record holds without any.
void set_error(const char* message);
// Formats the whole message first, then records it like set_error.
void set_error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_error_list(const char* format, va_list arguments);
// Record the message and return 1, the failure result: the one way a
// function reports its own failure.
[[nodiscard]] int fail(const char* message);
[[nodiscard]] int fail_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The recorded text, prefix included; empty until something was recorded.
const char* last_error_text();

// The record as it is now, put back on destruction if a later message
// replaced it: undoing after a failure may fail as well, and the first
// message is the one that tells what happened.
class KeptError {
 public:
  KeptError();
  KeptError(const KeptError&) = delete;
  KeptError& operator=(const KeptError&) = delete;
  ~KeptError();

 private:
  char inline_[kInlineErrorSize];
  char* long_;  // a longer record's malloc copy; null when it fits inline or found no memory
};
