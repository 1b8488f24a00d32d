// The writer's collection of a whole input: every entry in archive order,
// and where each file is read from once the encoder asks for its bytes.
#pragma once

#include <stdint.h>

#include "format/archive_entry.h"
#include "platform/owners.h"

struct InputSet {
  InputSet() = default;
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;
  InputSet(InputSet&& other) { *this = static_cast<InputSet&&>(other); }
  // Takes what other holds and leaves it empty.
  InputSet& operator=(InputSet&& other);
  ~InputSet();

  ArchiveEntry* entries = nullptr;  // owned; null while there are none
  uint64_t entry_count = 0;
  uint64_t entry_capacity = 0;  // 0, then 16, 32, ... 4096
  // Owned, one per entry slot: the path a non-empty file is read from; null
  // for a directory or an empty file.
  char** native_paths = nullptr;
  uint64_t data_size = 0;  // all file sizes together: the one stream's unpacked size
  // Borrowed; a walked path that names the same file as either is skipped
  // (the archive being replaced, its temporary file and the record beside
  // them). Null: none.
  const char* archive_path = nullptr;
  const char* temporary_path = nullptr;
  const char* record_path = nullptr;
  // What each entry keeps of its file: without attributes, only the kind
  // bit (directory or file).
  bool store_times = false;
  bool store_attributes = false;
};

// Appends an entry holding a copy of name, at data offset data_size.
[[nodiscard]] int add_entry(InputSet* set, const char* name, uint64_t size, uint32_t is_directory);
// base + the platform's separator (unless base is empty or ends with either
// separator) + child; a new string, or an empty owner once the failure is
// recorded.
[[nodiscard]] HeapPtr<char> join_native_path(const char* base, const char* child);
// base + slash (unless base is empty or ends with a slash) + child.
[[nodiscard]] HeapPtr<char> join_archive_path(const char* base, const char* child);
// Adds a file entry of size bytes, to be read from native_path later; its CRC
// is filled in as it is read.
[[nodiscard]] int collect_file(InputSet* set, const char* native_path, const char* archive_name,
                               uint64_t size);
// Releases everything the set owns and empties it; safe on a half-filled one.
void free_input_set(InputSet* set);
