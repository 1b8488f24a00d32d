#include "commands/flat_names.h"

#include "fs/member_names.h"
#include "fs/separators.h"
#include "ground/last_error.h"
#include "platform/owners.h"

const char* flat_name_of(const char* name) {
  const char* start = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (is_path_separator(*p)) start = p + 1;
  }
  return start;
}

namespace {

// Links are skipped and directories are not made, so neither lands anywhere.
bool lands(const ArchiveEntry& entry) { return entry.is_directory == 0 && !entry.is_link; }

}  // namespace

int check_flat_names(const ArchiveEntry* entries, uint64_t count,
                     const EntrySelection& selection) {
  HeapPtr<ArchiveEntry> flat = heap_array<ArchiveEntry>(count);
  if (!flat) return fail("out of memory for the check of member names");
  uint64_t used = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!selection.has(i) || !lands(entries[i])) continue;
    flat[used] = entries[i];
    // A view: the table is freed without its names.
    flat[used].name = const_cast<char*>(flat_name_of(entries[i].name));
    ++used;
  }
  return check_member_names(flat.get(), used);
}
