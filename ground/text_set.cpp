/*
 * Finds, grows and fills a hash table of strings. One probe serves lookup, insertion and
 * rehashing: it ends at the match or at the first free slot, and a null text tells the caller
 * which. An add reserves room before it probes, since growing moves the slots.
 */
#include "ground/text_set.h"

#include "ground/copy_text.h"

namespace {

constexpr size_t kFirstCapacity = 64;

// The slot holding text, or the free one where it would go.
size_t find_slot(const TextSet& set, const char* text, size_t length, uint64_t hash) {
  // Masking needs a capacity that is a power of two, not 0, and the loop ends only because the
  // table keeps a free slot.
  const size_t mask = set.capacity - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const TextSlot& slot = set.slots[at];
    if (slot.text == nullptr) return at;
    if (slot.hash == hash && slot.length == length && memcmp(slot.text, text, length) == 0)
      return at;
  }
}

}  // namespace

uint64_t text_hash(const char* text, size_t length) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<uint8_t>(text[i])) * 1099511628211ull;
  return hash;
}

bool text_set_contains(const TextSet* set, const char* text, size_t length) {
  if (set->capacity == 0) return false;
  return set->slots[find_slot(*set, text, length, text_hash(text, length))].text != nullptr;
}

bool text_set_reserve(TextSet* set, size_t count) {
  size_t capacity = set->capacity == 0 ? kFirstCapacity : set->capacity;
  // 64 slots take 32 texts; for the 33rd, 64 / 2 < 33 and the table doubles to 128.
  while (capacity / 2 < count) {
    if (capacity > SIZE_MAX / 2 / sizeof(TextSlot)) return false;
    capacity *= 2;
  }
  if (capacity == set->capacity) return true;
  auto* slots = static_cast<TextSlot*>(calloc(capacity, sizeof(TextSlot)));
  if (slots == nullptr) return false;
  TextSet bigger{slots, capacity, set->count};
  for (size_t i = 0; i < set->capacity; ++i) {
    const TextSlot& slot = set->slots[i];
    // Slots move whole with their stored hash, so no text is copied or hashed again.
    if (slot.text != nullptr) bigger.slots[find_slot(bigger, slot.text, slot.length, slot.hash)] = slot;
  }
  free(set->slots);
  *set = bigger;
  return true;
}

bool text_set_add(TextSet* set, const char* text, size_t length) {
  if (!text_set_reserve(set, set->count + 1)) return false;
  const uint64_t hash = text_hash(text, length);
  TextSlot& slot = set->slots[find_slot(*set, text, length, hash)];
  if (slot.text != nullptr) return true;
  // Copied before the slot is written, so a failure leaves it free.
  HeapPtr<char> copy = copy_text(text, length);
  if (!copy) return false;
  slot = TextSlot{copy.release(), length, hash};
  ++set->count;
  return true;
}

void free_text_set(TextSet* set) {
  for (size_t i = 0; i < set->capacity; ++i) free(set->slots[i].text);
  free(set->slots);
  *set = TextSet{};
}
