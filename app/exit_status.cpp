#include "app/exit_status.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

bool message_starts(const char* words) {
  const char* message = last_error_text() + sizeof(kProgramPrefix) - 1;
  return strncmp(message, words, strlen(words)) == 0;
}

}  // namespace

// Every message of an exhausted allocation starts with these words, and
// the stop on request records exactly "interrupted".
int failure_exit_status() {
  if (message_starts("out of memory")) return kExitOutOfMemory;
  if (strcmp(last_error_text() + sizeof(kProgramPrefix) - 1, "interrupted") == 0)
    return kExitInterrupted;
  return kExitFatal;
}
