/*
 * Turns the UTF-16 words of a command into a heap-allocated UTF-8 argv that ends in a null
 * pointer. The array and its strings are separate blocks, which free_arguments releases together.
 */
#include "base/text.h"
#include "platform/uefi/program.h"

char* utf8_copy(const CHAR16* argument) {
  const auto* units = reinterpret_cast<const uint16_t*>(argument);
  const size_t count = utf16_length(units);
  // Without an output buffer this call only measures; the second one writes.
  const Converted needed = utf16_to_utf8(units, count, nullptr, TextMode::replace);
  char* copy = static_cast<char*>(malloc(needed.length + 1));
  if (copy != nullptr) (void)utf16_to_utf8(units, count, copy, TextMode::replace);
  return copy;
}

void free_arguments(char** argv, int count) {
  for (int i = 0; i < count; ++i) free(argv[i]);
  free(argv);
}

char** utf8_arguments(const CHAR16* const* words, int count) {
  auto** argv = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (argv == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    argv[i] = utf8_copy(words[i]);
    if (argv[i] == nullptr) {
      // Frees just the i copies made before this one failed.
      free_arguments(argv, i);
      return nullptr;
    }
  }
  return argv;
}
