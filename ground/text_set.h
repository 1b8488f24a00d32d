// A set of texts found by their hash: open addressing, probing on to the
// next slot, at most half full, doubling as it fills. Each text is kept as
// a copy of its own. Owned by ScopedRecord<TextSet, free_text_set>.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct TextSlot {
  char* text;  // owned; null: a free slot
  size_t length;
  uint64_t hash;
};

struct TextSet {
  TextSlot* slots;  // owned
  size_t capacity;  // 0 or a power of two
  size_t count;
};

// FNV-1a over the length bytes of text.
uint64_t text_hash(const char* text, size_t length);
bool text_set_contains(const TextSet* set, const char* text, size_t length);
// Room for count texts in all without growing: false when out of memory
// (the set as it was).
[[nodiscard]] bool text_set_reserve(TextSet* set, size_t count);
// Adds a copy of the length bytes of text unless they are there already:
// false when out of memory (the set as it was).
[[nodiscard]] bool text_set_add(TextSet* set, const char* text, size_t length);
void free_text_set(TextSet* set);
