#include "ground/error_kind.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

const char* message() { return last_error_text() + sizeof(kProgramPrefix) - 1; }

bool message_starts(const char* words) { return strncmp(message(), words, strlen(words)) == 0; }

bool message_ends(const char* words) {
  const size_t length = strlen(message());
  const size_t tail = strlen(words);
  return length >= tail && strcmp(message() + length - tail, words) == 0;
}

}  // namespace

// Every message of an exhausted allocation starts or ends with these words
// ("archive of N entries needs M for their records; out of memory"), the
// stop on request records exactly "interrupted", and the archive's reads
// fail with "cannot read archive" or "cannot move to offset".
ErrorKind last_error_kind() {
  if (message_starts("out of memory") || message_starts("not enough memory") ||
      message_ends("; out of memory"))
    return ErrorKind::memory;
  if (strcmp(message(), "interrupted") == 0) return ErrorKind::interrupted;
  if (message_starts("cannot read archive") || message_starts("cannot move to offset")) {
    return ErrorKind::read;
  }
  return ErrorKind::data;
}
