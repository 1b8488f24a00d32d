/*
 * Rewrites the last-error record with the place of a data failure added. The result is 1 on every
 * path, so a caller can return it directly as its own failure.
 */
#include "ground/failure_place.h"

#include "ground/error_kind.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

bool contains(const char* text, const char* part) {
  const size_t length = strlen(part);
  for (; *text != '\0'; ++text) {
    if (strncmp(text, part, length) == 0) return true;
  }
  return false;
}

}  // namespace

int name_failure_place(const char* archive, const char* entry) {
  if (last_error_kind() != ErrorKind::data) return 1;
  // Skips the program prefix, because set_error_format puts it on again.
  const char* message = last_error_text() + sizeof(kProgramPrefix) - 1;
  if (contains(message, archive)) return 1;
  if (entry != nullptr && contains(message, entry)) return 1;
  // The message is copied first: the record is rewritten from it.
  const size_t size = strlen(message) + 1;
  char* copy = static_cast<char*>(malloc(size));
  // Without memory for the copy, the message stays as recorded, just without its place.
  if (copy == nullptr) return 1;
  memcpy(copy, message, size);
  if (entry != nullptr) {
    set_error_format("%s, at %s in %s", copy, entry, archive);
  } else {
    set_error_format("%s, in %s", copy, archive);
  }
  free(copy);
  return 1;
}
