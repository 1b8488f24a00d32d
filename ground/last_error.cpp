#include "ground/last_error.h"

#include "ground/escaped_text.h"
#include "platform/platform.h"

namespace {

// Messages that fit stay here, so that recording one needs no memory; a
// longer one gets a block of its own.
constexpr size_t kInlineSize = kInlineErrorSize;
char inline_record[kInlineSize];
char* long_record = nullptr;
const char* record = inline_record;

constexpr size_t kPrefixLength = sizeof(kProgramPrefix) - 1;

// Where a record of size bytes (terminator included) goes.
char* record_room(size_t size) {
  if (size > kInlineSize) {
    char* block = static_cast<char*>(malloc(size));
    if (block != nullptr) {
      free(long_record);
      long_record = block;
      return block;
    }
  }
  return inline_record;
}

}  // namespace

// Messages name paths and entries, which may hold control characters: the
// failure line shows them as \xNN, as every printed name.
void set_error(const char* message) {
  const size_t size = kPrefixLength + escaped_length(message) + 1;
  char* room = record_room(size);
  const size_t room_size = room == inline_record ? kInlineSize : size;
  memcpy(room, kProgramPrefix, kPrefixLength);
  escape_into(room + kPrefixLength, room_size - kPrefixLength, message);
  record = room;
  if (room == inline_record) {
    free(long_record);
    long_record = nullptr;
  }
}

void set_error_list(const char* format, va_list arguments) {
  char message[kInlineSize];
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(message, sizeof(message), format, arguments);
  if (length >= 0 && static_cast<size_t>(length) >= sizeof(message)) {
    char* whole = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (whole != nullptr) {
      vsnprintf(whole, static_cast<size_t>(length) + 1, format, again);
      va_end(again);
      set_error(whole);
      free(whole);
      return;
    }
  }
  va_end(again);
  set_error(message);
}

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

const char* last_error_text() { return record; }

KeptError::KeptError() : long_(nullptr) {
  const size_t size = strlen(record) + 1;
  if (size > kInlineSize) long_ = static_cast<char*>(malloc(size));
  if (long_ != nullptr) {
    memcpy(long_, record, size);
  } else {
    snprintf(inline_, sizeof(inline_), "%s", record);
  }
}

KeptError::~KeptError() {
  const char* saved = long_ != nullptr ? long_ : inline_;
  if (strcmp(saved, record) != 0 && strncmp(saved, kProgramPrefix, kPrefixLength) == 0) {
    set_error(saved + kPrefixLength);
  }
  free(long_);
}
