#include "ground/last_error.h"

#include "ground/escaped_text.h"
#include "platform/platform.h"

namespace {

char last_error_buffer[kLastErrorBufferSize];

// Messages with values are formatted into a buffer of this size.
constexpr size_t kFormattedMessageSize = 160;

}  // namespace

// Messages name paths and entries, which may hold control characters: the
// failure line shows them as \xNN, as every printed name.
void set_error(const char* message) {
  const size_t prefix_length = sizeof(kProgramPrefix) - 1;
  memcpy(last_error_buffer, kProgramPrefix, prefix_length);
  escape_into(last_error_buffer + prefix_length, kLastErrorBufferSize - prefix_length, message);
}

namespace {

void set_error_list(const char* format, va_list arguments) {
  char message[kFormattedMessageSize];
  vsnprintf(message, sizeof(message), format, arguments);
  set_error(message);
}

}  // namespace

void set_error_format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  set_error_list(format, arguments);
  va_end(arguments);
}

int fail(const char* message) {
  set_error(message);
  return 1;
}

int fail_format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  set_error_list(format, arguments);
  va_end(arguments);
  return 1;
}

const char* last_error_text() { return last_error_buffer; }
