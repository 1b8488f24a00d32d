/*
 * Copies text into malloc blocks with one extra byte, so empty text still gets its terminator.
 */
#include "ground/copy_text.h"

HeapPtr<char> copy_text(const char* text, size_t length) {
  HeapPtr<char> copy(static_cast<char*>(malloc(length + 1)));
  if (!copy) return copy;
  memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}

HeapPtr<char> copy_text(const char* text) { return copy_text(text, strlen(text)); }
