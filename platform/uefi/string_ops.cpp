#include "platform/uefi/string_ops.h"

#include <stdint.h>

// GCC turns loops like these into calls of memmove or strlen, which in the
// firmware build are these very functions: endless recursion.
#if defined(__GNUC__) && !defined(__clang__)
#define NO_LIBRARY_PATTERNS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define NO_LIBRARY_PATTERNS
#endif

namespace {

// Copies and fills go a word at a time: under emulation every access costs
// about the same whatever its size. Each word is read whole before it is
// written, so a forward copy to a lower address (a backward one to a
// higher) is safe where the ranges overlap.
using Word = uint64_t __attribute__((may_alias, aligned(1)));
constexpr size_t kWord = sizeof(uint64_t);

NO_LIBRARY_PATTERNS void copy_forward(unsigned char* to, const unsigned char* from, size_t count) {
  size_t i = 0;
  for (; i + kWord <= count; i += kWord) {
    *reinterpret_cast<Word*>(to + i) = *reinterpret_cast<const Word*>(from + i);
  }
  for (; i < count; ++i) to[i] = from[i];
}

NO_LIBRARY_PATTERNS void copy_backward(unsigned char* to, const unsigned char* from, size_t count) {
  size_t i = count;
  for (; i >= kWord; i -= kWord) {
    *reinterpret_cast<Word*>(to + i - kWord) = *reinterpret_cast<const Word*>(from + i - kWord);
  }
  for (; i > 0; --i) to[i - 1] = from[i - 1];
}

}  // namespace

void* tarnel_memcpy(void* destination, const void* source, size_t count) {
  copy_forward(static_cast<unsigned char*>(destination),
               static_cast<const unsigned char*>(source), count);
  return destination;
}

NO_LIBRARY_PATTERNS void* tarnel_memset(void* destination, int value, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const uint64_t word = 0x0101010101010101u * static_cast<unsigned char>(value);
  size_t i = 0;
  for (; i + kWord <= count; i += kWord) *reinterpret_cast<Word*>(to + i) = word;
  for (; i < count; ++i) to[i] = static_cast<unsigned char>(value);
  return destination;
}

void* tarnel_memmove(void* destination, const void* source, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to < from) {
    copy_forward(to, from, count);
  } else if (to > from) {
    copy_backward(to, from, count);
  }
  return destination;
}

// Bytes compare as unsigned char, as C requires.
NO_LIBRARY_PATTERNS int tarnel_memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

NO_LIBRARY_PATTERNS size_t tarnel_strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

NO_LIBRARY_PATTERNS int tarnel_strncmp(const char* left, const char* right, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') return 0;
  }
  return 0;
}

int tarnel_strcmp(const char* left, const char* right) {
  return tarnel_strncmp(left, right, static_cast<size_t>(-1));
}

// The terminator counts as part of the string: searching for '\0' finds it.
NO_LIBRARY_PATTERNS char* tarnel_strchr(const char* text, int character) {
  const char wanted = static_cast<char>(character);
  for (;; ++text) {
    if (*text == wanted) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

NO_LIBRARY_PATTERNS char* tarnel_strrchr(const char* text, int character) {
  const char wanted = static_cast<char>(character);
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == wanted) found = text;
    if (*text == '\0') return const_cast<char*>(found);
  }
}
