#include "app/exit_status.h"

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
// ("archive of N entries needs M for their records; out of memory"), and
// the stop on request records exactly "interrupted".
int failure_exit_status() {
  if (message_starts("out of memory") || message_starts("not enough memory") ||
      message_ends("; out of memory"))
    return kExitOutOfMemory;
  if (strcmp(message(), "interrupted") == 0) return kExitInterrupted;
  return kExitFatal;
}
