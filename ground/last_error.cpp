#include "ground/last_error.h"

#include "platform/platform.h"

namespace {

char last_error_buffer[kLastErrorBufferSize];

// Messages with values are formatted into a buffer of this size.
constexpr size_t kFormattedMessageSize = 160;

}  // namespace

void set_error(const char* message) {
  const size_t prefix_length = sizeof(kProgramPrefix) - 1;
  const size_t room = kLastErrorBufferSize - 1 - prefix_length;
  size_t length = strlen(message);
  if (length > room) length = room;
  memcpy(last_error_buffer, kProgramPrefix, prefix_length);
  memcpy(last_error_buffer + prefix_length, message, length);
  last_error_buffer[prefix_length + length] = '\0';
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
