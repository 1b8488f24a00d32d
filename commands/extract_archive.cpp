#include "commands/extract_archive.h"

#include "codec/crc32.h"
#include "fs/directory_chain.h"
#include "fs/output_file.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "read/decode_folder.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"

namespace {

int extract_file(const LoadedArchive* archive, const ArchiveEntry* entry, const char* path) {
  const uint8_t* data = archive->folder.unpacked_data + entry->data_offset;
  if (crc32_compute(data, entry->size) != entry->crc) return fail("file CRC mismatch");
  if (create_parent_directories(path) != 0) return 1;
  if (write_output_file(path, data, entry->size) != 0) return 1;
  printf("Extracted %s (%llu bytes)\n", path, static_cast<unsigned long long>(entry->size));
  return 0;
}

int extract_entry(const LoadedArchive* archive, const ArchiveEntry* entry,
                  const char* output_directory) {
  if (is_unsafe_member_name(entry->name)) return fail("unsafe archive member path");
  HeapPtr<char> path(join_extraction_path(output_directory, entry->name));
  if (!path) return 1;
  if (!entry->is_directory) return extract_file(archive, entry, path.get());
  if (create_directory_chain(path.get()) != 0) return 1;
  printf("Directory %s\n", path.get());
  return 0;
}

// Everything up to here only reads: a damaged archive leaves the disk as it was.
int load_and_decode(const char* archive_path, LoadedArchive* archive, HeapPtr<uint64_t>* sizes) {
  if (open_archive(archive_path, archive) != 0) return 1;
  const uint64_t file_count = count_file_entries(archive);
  if (file_count > 0) {
    sizes->reset(static_cast<uint64_t*>(calloc(file_count, sizeof(uint64_t))));
    if (!*sizes) return fail("out of memory for substream sizes");
  }
  if (read_substream_sizes(archive, sizes->get()) != 0) return 1;
  if (decode_folder(&archive->folder) != 0) return 1;
  return assign_entry_layout(archive, sizes->get());
}

}  // namespace

int extract_archive(const char* archive_path, const char* output_directory) {
  ScopedRecord<LoadedArchive, free_loaded_archive> archive;
  HeapPtr<uint64_t> sizes;
  if (load_and_decode(archive_path, archive.get(), &sizes) != 0) return 1;
  if (create_directory_chain(output_directory) != 0) return 1;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (extract_entry(archive.get(), &archive->entries[i], output_directory) != 0) return 1;
  }
  return 0;
}
