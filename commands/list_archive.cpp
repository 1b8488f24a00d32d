#include "commands/list_archive.h"

#include "ground/escaped_text.h"
#include "platform/platform.h"
#include "read/loaded_archive.h"

namespace {

void print_entries(const LoadedArchive* archive) {
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    const ArchiveEntry* entry = &archive->entries[i];
    if (entry->is_directory != 0) {
      printf("D %12s ", "-");
    } else {
      printf("%c %12llu ", entry->is_link ? 'L' : 'F',
             static_cast<unsigned long long>(entry->size));
    }
    print_escaped(entry->name);
    printf("\n");
  }
}

}  // namespace

int list_archive(const char* archive_path) {
  LoadedArchive archive;
  if (open_archive_header(archive_path, &archive) != 0) return 1;
  print_entries(&archive);
  return 0;
}
