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

void set_error_format(const char* format, ...) {
  char message[kFormattedMessageSize];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  set_error(message);
}

int fail(const char* message) {
  set_error(message);
  return 1;
}

const char* last_error_text() { return last_error_buffer; }
