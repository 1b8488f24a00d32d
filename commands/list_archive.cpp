#include "commands/list_archive.h"

#include "ground/last_error.h"
#include "platform/owners.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"

namespace {

// Sizes, offsets and CRCs of the file entries; the folder is not decoded.
int lay_out_files(LoadedArchive* archive, HeapPtr<uint64_t>* sizes) {
  const uint64_t files = count_file_entries(archive);
  if (files == 0) return 0;
  sizes->reset(static_cast<uint64_t*>(calloc(files, sizeof(uint64_t))));
  if (!*sizes) return fail("out of memory for substream sizes");
  if (read_substream_sizes(archive, sizes->get()) != 0) return 1;
  return assign_entry_layout(archive, sizes->get());
}

void print_entries(const LoadedArchive* archive) {
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    const ArchiveEntry* entry = &archive->entries[i];
    if (entry->is_directory != 0) {
      printf("D %12s %s\n", "-", entry->name);
    } else {
      printf("F %12llu %s\n", static_cast<unsigned long long>(entry->size), entry->name);
    }
  }
}

}  // namespace

int list_archive(const char* archive_path) {
  ScopedRecord<LoadedArchive, free_loaded_archive> archive;
  // Declared after the archive, so released before it.
  HeapPtr<uint64_t> sizes;
  if (open_archive(archive_path, archive.get()) != 0) return 1;
  if (lay_out_files(archive.get(), &sizes) != 0) return 1;
  print_entries(archive.get());
  return 0;
}
