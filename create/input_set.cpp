#include "create/input_set.h"

#include "format/limits.h"
#include "fs/separators.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr uint64_t kFirstEntryCapacity = 16;

uint64_t grown_entry_capacity(uint64_t capacity) {
  if (capacity == 0) return kFirstEntryCapacity;
  return capacity * 2 > kMaxEntries ? kMaxEntries : capacity * 2;
}

// The last byte of text, or NUL when it is empty.
char last_byte(const char* text) {
  const size_t length = strlen(text);
  return length == 0 ? '\0' : text[length - 1];
}

// base, then separator when wanted, then child, in one new block.
[[nodiscard]] char* join_with(const char* base, char separator, bool wanted, const char* child) {
  const size_t base_length = strlen(base);
  const size_t child_length = strlen(child);
  const size_t separator_length = wanted ? 1 : 0;
  char* joined = static_cast<char*>(malloc(base_length + separator_length + child_length + 1));
  if (joined == nullptr) return nullptr;
  memcpy(joined, base, base_length);
  if (wanted) joined[base_length] = separator;
  memcpy(joined + base_length + separator_length, child, child_length + 1);
  return joined;
}

// One ShellReadFile straight into the file's place in data.
[[nodiscard]] int read_file_data(const char* native_path, uint8_t* destination, uint64_t size) {
  ShellFile file;
  {
    PoolPtr<CHAR16> name(utf8_path_to_utf16(native_path));
    if (!name) return 1;
    const EFI_STATUS status = ShellOpenFileByName(name.get(), file.out(), EFI_FILE_MODE_READ, 0);
    if (status_failed(status))
      return fail_format("cannot open %s: %s (0x%llx)", native_path, status_words(status),
                         static_cast<unsigned long long>(status));
  }
  UINTN read_size = size;
  const EFI_STATUS status = ShellReadFile(file.get(), &read_size, destination);
  (void)file.close();
  if (status_failed(status))
    return fail_format("cannot read %s: %s (0x%llx)", native_path, status_words(status),
                       static_cast<unsigned long long>(status));
  if (read_size != size)
    return fail_format("cannot read %s: %llu of %llu bytes read", native_path,
                       static_cast<unsigned long long>(read_size),
                       static_cast<unsigned long long>(size));
  return 0;
}

}  // namespace

int add_entry(InputSet* set, const char* name, uint64_t size, uint32_t is_directory) {
  if (set->entry_count >= kMaxEntries) return fail("too many archive entries");
  if (set->entry_count == set->entry_capacity) {
    const uint64_t capacity = grown_entry_capacity(set->entry_capacity);
    void* grown = realloc(set->entries, capacity * sizeof(ArchiveEntry));
    if (grown == nullptr) return fail("out of memory while collecting files");
    set->entries = static_cast<ArchiveEntry*>(grown);
    set->entry_capacity = capacity;
  }
  ArchiveEntry* entry = &set->entries[set->entry_count];
  *entry = ArchiveEntry{};
  const size_t length = strlen(name);
  entry->name = static_cast<char*>(malloc(length + 1));
  if (entry->name == nullptr) return fail("out of memory while collecting names");
  memcpy(entry->name, name, length + 1);
  entry->name_length = length;
  entry->size = size;
  entry->data_offset = set->data_size;
  entry->is_directory = is_directory;
  ++set->entry_count;
  return 0;
}

char* join_native_path(const char* base, const char* child) {
  const char last = last_byte(base);
  char* joined = join_with(base, '\\', last != '\0' && !is_path_separator(last), child);
  if (joined == nullptr) set_error("out of memory while joining paths");
  return joined;
}

char* join_archive_path(const char* base, const char* child) {
  const char last = last_byte(base);
  char* joined = join_with(base, '/', last != '\0' && last != '/', child);
  if (joined == nullptr) set_error("out of memory while joining archive paths");
  return joined;
}

int collect_file(InputSet* set, const char* native_path, const char* archive_name, uint64_t size) {
  if (size > kMaxUnpackedSize - set->data_size)
    return fail("uncompressed archive exceeds 128 MiB limit");
  const uint64_t new_total = set->data_size + size;
  if (new_total > set->data_capacity) {
    void* grown = realloc(set->data, new_total);
    if (grown == nullptr) return fail("out of memory while reading file data");
    set->data = static_cast<uint8_t*>(grown);
    set->data_capacity = new_total;
  }
  if (add_entry(set, archive_name, size, 0) != 0) return 1;
  if (size == 0) return 0;  // an empty file is never opened
  if (read_file_data(native_path, set->data + set->data_size, size) != 0) return 1;
  set->data_size = new_total;
  return 0;
}

InputSet::~InputSet() { free_input_set(this); }

void free_input_set(InputSet* set) {
  free_entries(set->entries, set->entry_count);
  free(set->data);
  set->entries = nullptr;
  set->entry_count = set->entry_capacity = 0;
  set->data = nullptr;
  set->data_size = set->data_capacity = 0;
}
