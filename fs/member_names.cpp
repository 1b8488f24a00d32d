#include "fs/member_names.h"

#include "fs/member_paths.h"
#include "fs/fat_names.h"
#include "fs/separators.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

constexpr uint32_t kOutputDirectory = UINT32_MAX;

// One path that the entries make: an entry's own, or a directory above one.
struct Slot {
  const char* key;  // null: a free slot
  size_t length;
  uint64_t hash;
  uint32_t entry;  // kOutputDirectory for the top
  bool directory;
};

struct Plan {
  char** keys;  // one folded key per entry, malloc
  uint64_t key_count;
  Slot* slots;
  uint64_t capacity;  // a power of two
};

void free_plan(Plan* plan) {
  for (uint64_t i = 0; i < plan->key_count; ++i) free(plan->keys[i]);
  free(plan->keys);
  free(plan->slots);
  *plan = Plan{};
}

bool is_blank_or_dot(char c) { return c == ' ' || c == '.'; }

// A component as FAT matches it: no leading blanks, no trailing dots and
// blanks, letters in capitals (ASCII, and Latin-1 as U+00E0 to U+00FE but
// U+00F7). A component that would fold to nothing stays as it is.
size_t fold_component(const char* start, size_t length, char* out) {
  size_t begin = 0;
  size_t end = length;
  while (begin < end && start[begin] == ' ') ++begin;
  while (end > begin && is_blank_or_dot(start[end - 1])) --end;
  if (begin == end) {
    begin = 0;
    end = length;
  }
  size_t used = 0;
  for (size_t i = begin; i < end; ++i) {
    char c = start[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    const auto byte = static_cast<unsigned char>(c);
    if (used > 0 && static_cast<unsigned char>(out[used - 1]) == 0xC3 && byte >= 0xA0 &&
        byte <= 0xBE && byte != 0xB7 && i > begin) {
      c = static_cast<char>(byte - 0x20);
    }
    out[used++] = c;
  }
  return used;
}

// The folded key of a name: its components joined by '/', "." and empty
// ones dropped.
HeapPtr<char> key_of(const char* name) {
  const size_t length = strlen(name);
  HeapPtr<char> key(static_cast<char*>(malloc(length + 1)));
  if (!key) return key;
  size_t used = 0;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p != '\0' && !is_path_separator(*p)) continue;
    const size_t part = static_cast<size_t>(p - component);
    if (part != 0 && !(part == 1 && component[0] == '.')) {
      if (used != 0) key[used++] = '/';
      used += fold_component(component, part, key.get() + used);
    }
    if (*p == '\0') break;
    component = p + 1;
  }
  key[used] = '\0';
  return key;
}

uint64_t hash_of(const char* key, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(key[i])) * 0x100000001b3ULL;
  }
  return hash;
}

// The record shows control characters in names as \xNN.
int fail_collision(const ArchiveEntry* entries, uint32_t later, uint32_t earlier) {
  if (earlier == kOutputDirectory) {
    return fail_format("archive member %s collides with the output directory",
                       entries[later].name);
  }
  return fail_format("archive member %s collides with %s", entries[later].name,
                     entries[earlier].name);
}

// Two directories may meet; anything else on one path is a collision.
int insert(Plan* plan, const ArchiveEntry* entries, const char* key, size_t length, uint32_t entry,
           bool directory) {
  const uint64_t hash = hash_of(key, length);
  for (uint64_t i = hash & (plan->capacity - 1);; i = (i + 1) & (plan->capacity - 1)) {
    Slot* slot = &plan->slots[i];
    if (slot->key == nullptr) {
      *slot = Slot{key, length, hash, entry, directory};
      return 0;
    }
    if (slot->hash != hash || slot->length != length || memcmp(slot->key, key, length) != 0) {
      continue;
    }
    if (slot->directory && directory) return 0;
    return fail_collision(entries, entry, slot->entry);
  }
}

// Room for every entry's path and every directory above it, and the top.
uint64_t paths_needed(const ArchiveEntry* entries, uint64_t count) {
  uint64_t total = 1;
  for (uint64_t i = 0; i < count; ++i) {
    total += 1;
    for (const char* p = entries[i].name; *p != '\0'; ++p) total += is_path_separator(*p);
  }
  return total;
}

int check_entry(Plan* plan, const ArchiveEntry* entries, uint32_t index) {
  const ArchiveEntry* entry = &entries[index];
  if (is_unsafe_member_name(entry->name)) {
    if (strchr(entry->name, ':') != nullptr) {
      return fail_format("unsafe archive member path: %s (the firmware takes a name with ':' for "
                         "a volume)",
                         entry->name);
    }
    return fail_format("unsafe archive member path: %s", entry->name);
  }
  if (TarnelVolumesAreFat() && check_fat_member_name(entry->name) != 0) return 1;
  char* key = key_of(entry->name).release();
  if (key == nullptr) return fail("out of memory for the check of member names");
  plan->keys[plan->key_count++] = key;
  const size_t length = strlen(key);
  for (size_t i = 0; i < length; ++i) {
    if (key[i] == '/' && insert(plan, entries, key, i, index, true) != 0) return 1;
  }
  return insert(plan, entries, key, length, index, entry->is_directory != 0);
}

}  // namespace

int check_member_names(const ArchiveEntry* entries, uint64_t count) {
  if (count >= kOutputDirectory) return fail("too many archive entries");
  ScopedRecord<Plan, free_plan> plan;
  const uint64_t needed = paths_needed(entries, count);
  plan->capacity = 16;
  while (plan->capacity < 2 * needed) plan->capacity *= 2;
  plan->slots = static_cast<Slot*>(calloc(plan->capacity, sizeof(Slot)));
  plan->keys = static_cast<char**>(calloc(count == 0 ? 1 : count, sizeof(char*)));
  if (plan->slots == nullptr || plan->keys == nullptr)
    return fail("out of memory for the check of member names");
  static const char kTop[] = "";
  if (insert(plan.get(), entries, kTop, 0, kOutputDirectory, true) != 0) return 1;
  for (uint64_t i = 0; i < count; ++i) {
    if (check_entry(plan.get(), entries, static_cast<uint32_t>(i)) != 0) return 1;
  }
  return 0;
}
