/*
 * Builds the list of entries that the writer later reads and describes. Two parallel arrays, the
 * entries and their native paths, share one index, count and capacity, and add_entry grows them
 * together. collect_file adds a file on top of that and advances data_size, which serves both as
 * the running offset and as the total. free_input_set relies on each counted slot having a path
 * that is either null or owned.
 */
#include "create/input_set.h"

#include "fs/separators.h"
#include "ground/copy_text.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"

namespace {

constexpr uint64_t kFirstEntryCapacity = 16;

uint64_t grown_entry_capacity(uint64_t capacity) {
  return capacity == 0 ? kFirstEntryCapacity : capacity * 2;
}

// What the table of capacity entries needs, for the message when it cannot grow.
[[nodiscard]] int fail_entry_table(uint64_t capacity) {
  // A slot costs one record plus one path pointer, so the message gives the need of both arrays.
  return fail_format("archive of %llu entries needs %s for their records; out of memory",
                     static_cast<unsigned long long>(capacity),
                     size_text(capacity * (sizeof(ArchiveEntry) + sizeof(char*))).text);
}

// The last byte of text, or NUL when it is empty.
char last_byte(const char* text) {
  const size_t length = strlen(text);
  return length == 0 ? '\0' : text[length - 1];
}

// base, then separator when wanted, then child, in one new block.
[[nodiscard]] HeapPtr<char> join_with(const char* base, char separator, bool wanted,
                                      const char* child) {
  const size_t base_length = strlen(base);
  const size_t child_length = strlen(child);
  const size_t separator_length = wanted ? 1 : 0;
  HeapPtr<char> joined(
      static_cast<char*>(malloc(base_length + separator_length + child_length + 1)));
  if (!joined) return joined;
  memcpy(joined.get(), base, base_length);
  if (wanted) joined[base_length] = separator;
  // The extra byte copies child's terminator, which ends the joined string too.
  memcpy(joined.get() + base_length + separator_length, child, child_length + 1);
  return joined;
}

}  // namespace

int add_entry(InputSet* set, const char* name, uint64_t size, uint32_t is_directory) {
  if (set->entry_count == set->entry_capacity) {
    const uint64_t capacity = grown_entry_capacity(set->entry_capacity);
    // realloc may have released the old block, so each new pointer is stored at once. The capacity
    // is raised only after both arrays have grown; if the second fails, the set still holds its
    // old entries and can be freed.
    void* grown = realloc(set->entries, capacity * sizeof(ArchiveEntry));
    if (grown == nullptr) return fail_entry_table(capacity);
    set->entries = static_cast<ArchiveEntry*>(grown);
    void* grown_paths = realloc(set->native_paths, capacity * sizeof(char*));
    if (grown_paths == nullptr) return fail_entry_table(capacity);
    set->native_paths = static_cast<char**>(grown_paths);
    set->entry_capacity = capacity;
  }
  ArchiveEntry* entry = &set->entries[set->entry_count];
  *entry = ArchiveEntry{};
  // Must be null before the slot is counted, because free_input_set frees the path of each counted
  // slot. The count itself goes up last, so a failed name copy leaves the set as it was.
  set->native_paths[set->entry_count] = nullptr;
  const size_t length = strlen(name);
  entry->name = copy_text(name, length).release();
  if (entry->name == nullptr) return fail("out of memory while collecting names");
  entry->name_length = length;
  entry->size = size;
  // The offset is the total before this entry: files of 5 and 7 bytes get offsets 0 and 5, and
  // data_size ends at 12.
  entry->data_offset = set->data_size;
  entry->is_directory = is_directory;
  ++set->entry_count;
  return 0;
}

HeapPtr<char> join_native_path(const char* base, const char* child) {
  const char last = last_byte(base);
  HeapPtr<char> joined =
      join_with(base, kNativeSeparator, last != '\0' && !is_path_separator(last), child);
  if (!joined) set_error("out of memory while joining paths");
  return joined;
}

HeapPtr<char> join_archive_path(const char* base, const char* child) {
  const char last = last_byte(base);
  HeapPtr<char> joined = join_with(base, '/', last != '\0' && last != '/', child);
  if (!joined) set_error("out of memory while joining archive paths");
  return joined;
}

int collect_file(InputSet* set, const char* native_path, const char* archive_name, uint64_t size) {
  // Compared by subtraction because the sum itself could wrap. Checked before add_entry, so a
  // refused file leaves no entry behind.
  if (size > UINT64_MAX - set->data_size) return fail("file sizes overflow the archive size");
  if (add_entry(set, archive_name, size, 0) != 0) return 1;
  // Only after add_entry, which has taken the old total as this file's offset.
  set->data_size += size;
  if (size == 0) return 0;  // an empty file is never opened
  // When this copy fails the entry is already counted, with a size but no path, so the set must
  // not be read from any more, only freed.
  char* copy = copy_text(native_path).release();
  if (copy == nullptr) return fail("out of memory while collecting paths");
  set->native_paths[set->entry_count - 1] = copy;
  return 0;
}

InputSet& InputSet::operator=(InputSet&& other) {
  if (this == &other) return *this;
  free_input_set(this);
  entries = other.entries;
  entry_count = other.entry_count;
  entry_capacity = other.entry_capacity;
  native_paths = other.native_paths;
  data_size = other.data_size;
  archive_path = other.archive_path;
  temporary_path = other.temporary_path;
  other.entries = nullptr;
  other.native_paths = nullptr;
  free_input_set(&other);
  return *this;
}

InputSet::~InputSet() { free_input_set(this); }

// The paths go first, while entry_count still tells how many there are. Cleared pointers and
// counts let the destructor run after an explicit call. The borrowed paths and the store flags
// stay as they are.
void free_input_set(InputSet* set) {
  for (uint64_t i = 0; i < set->entry_count; ++i) free(set->native_paths[i]);
  free(set->native_paths);
  free_entries(set->entries, set->entry_count);
  set->entries = nullptr;
  set->native_paths = nullptr;
  set->entry_count = set->entry_capacity = 0;
  set->data_size = 0;
}
