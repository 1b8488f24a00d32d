/*
 * Remembers which directories were made and which names were put in them, to answer that a path
 * cannot exist without asking the system. Both sets compare exact spellings, which is why only
 * plain paths are entered. The sets are global and unlocked, so calls must not overlap.
 */
#include "platform/host/host_fresh.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// An open-addressing set of paths; a released slot keeps a tombstone.
struct PathSet {
  char** slots = nullptr;
  size_t capacity = 0;  // a power of two
  // Slots that are not null, tombstones included, since only a null slot ends a probe; erase
  // therefore leaves it alone.
  size_t used = 0;
};

// Known by its address, not by its content, and never passed to free.
char kTombstone[] = "";

uint64_t hash_of(const char* text, size_t length) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 1099511628211ull;
  return hash;
}

// The slot of text, or the free slot where it would go.
size_t find(const PathSet& set, const char* text, size_t length) {
  size_t at = hash_of(text, length) & (set.capacity - 1);
  size_t free_slot = SIZE_MAX;
  for (;; at = (at + 1) & (set.capacity - 1)) {
    char* slot = set.slots[at];
    if (slot == nullptr) return free_slot != SIZE_MAX ? free_slot : at;
    if (slot == kTombstone) {
      // The first tombstone is only noted: text may still lie further along, up to the next null
      // slot.
      if (free_slot == SIZE_MAX) free_slot = at;
    } else if (strncmp(slot, text, length) == 0 && slot[length] == '\0') {
      return at;
    }
  }
}

bool contains(const PathSet& set, const char* text, size_t length) {
  if (set.capacity == 0) return false;
  const char* slot = set.slots[find(set, text, length)];
  return slot != nullptr && slot != kTombstone;
}

// Tombstones are left behind, so used afterwards counts live paths only.
bool grow(PathSet* set) {
  const size_t capacity = set->capacity == 0 ? 64 : set->capacity * 2;
  auto* slots = static_cast<char**>(calloc(capacity, sizeof(char*)));
  if (slots == nullptr) return false;
  PathSet bigger{slots, capacity, 0};
  for (size_t i = 0; i < set->capacity; ++i) {
    char* slot = set->slots[i];
    if (slot == nullptr || slot == kTombstone) continue;
    bigger.slots[find(bigger, slot, strlen(slot))] = slot;
    ++bigger.used;
  }
  free(set->slots);
  *set = bigger;
  return true;
}

bool insert(PathSet* set, const char* text, size_t length) {
  if (contains(*set, text, length)) return true;
  // At most half full, so find meets a null slot: with 64 slots the 33rd makes 66 > 64 and doubles
  // them.
  if ((set->used + 1) * 2 > set->capacity && !grow(set)) return false;
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return false;
  memcpy(copy, text, length);
  copy[length] = '\0';
  const size_t at = find(*set, text, length);
  // A reused tombstone is counted already.
  if (set->slots[at] == nullptr) ++set->used;
  set->slots[at] = copy;
  return true;
}

void erase(PathSet* set, const char* text, size_t length) {
  if (set->capacity == 0) return;
  const size_t at = find(*set, text, length);
  if (set->slots[at] == nullptr || set->slots[at] == kTombstone) return;
  free(set->slots[at]);
  set->slots[at] = kTombstone;
}

PathSet fresh_directories;
PathSet added_names;
// Once a path is spelled in a way two strings could name one file by, or a
// set could not grow, nothing more is answered here.
bool given_up = false;

// One spelling per file: no empty, "." or ".." component, no trailing slash.
bool plain(const char* path) {
  const char* component = path;
  for (const char* p = path;; ++p) {
    if (*p != '/' && *p != '\0') continue;
    const size_t length = static_cast<size_t>(p - component);
    // Only the empty component before a leading slash passes: "/a/b" is plain, "/a//b", "/a/" and
    // "" are not.
    if (length == 0 && !(p == path && *p == '/')) return false;
    if ((length == 1 && component[0] == '.') ||
        (length == 2 && component[0] == '.' && component[1] == '.'))
      return false;
    if (*p == '\0') return true;
    component = p + 1;
  }
}

// The length of path's directory part, or SIZE_MAX when it has none.
size_t parent_length(const char* path) {
  // "/a/b" gives 2; "/a" and "a" give SIZE_MAX, so such names are never called absent.
  const char* slash = strrchr(path, '/');
  return slash == nullptr || slash == path ? SIZE_MAX : static_cast<size_t>(slash - path);
}

void give_up() { given_up = true; }

}  // namespace

// Enters path as a directory only: inside a fresh parent it still counts as absent until
// host_fresh_name_added is called for it as well.
void host_fresh_directory_made(const char* path) {
  if (given_up) return;
  if (!plain(path) || !insert(&fresh_directories, path, strlen(path))) give_up();
}

void host_fresh_name_added(const char* path) {
  if (given_up) return;
  if (!plain(path) || !insert(&added_names, path, strlen(path))) give_up();
}

void host_fresh_name_removed(const char* path) {
  if (!given_up && plain(path)) erase(&added_names, path, strlen(path));
}

void host_fresh_forget_parent(const char* path) {
  const size_t length = parent_length(path);
  if (length != SIZE_MAX) erase(&fresh_directories, path, length);
}

// False means not known. With "/a" made and "/a/b" added, "/a/c" is surely absent; "/a/b" is not,
// nor is "/a/d/e", as "/a/d" was not entered as a directory.
bool host_surely_absent(const char* path) {
  if (given_up || !plain(path)) return false;
  const size_t length = parent_length(path);
  return length != SIZE_MAX && contains(fresh_directories, path, length) &&
         !contains(added_names, path, strlen(path));
}
