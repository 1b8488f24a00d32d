#include "commands/extract_archive.h"

#include <utility>

#include "codec/crc32.h"
#include "commands/extraction_plan.h"
#include "format/format.h"
#include "fs/directory_chain.h"
#include "fs/output_file.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "platform/owners.h"
#include "read/decode_folder.h"
#include "read/folder_graph.h"
#include "read/loaded_archive.h"

namespace {

// The one folder held at a time: an entry's data lives in a single folder,
// and entries follow the folders' order.
struct FolderInHand {
  uint64_t index = UINT64_MAX;
  HeapPtr<uint8_t> data;
};

// Every substream of the folder is checked before any of its files is written.
int check_substream_crcs(const LoadedArchive* archive, uint64_t folder_index, const uint8_t* data) {
  const Folder* folder = &archive->streams.folders[folder_index];
  for (uint64_t k = 0; k < folder->substream_count; ++k) {
    const Substream* substream = &archive->streams.substreams[folder->first_substream + k];
    if (crc32_compute(data + substream->offset, substream->size) != substream->crc) {
      return fail("file CRC mismatch");
    }
  }
  return 0;
}

int take_folder(const LoadedArchive* archive, uint64_t folder_index, FolderInHand* hand) {
  if (hand->index == folder_index) return 0;
  hand->data.reset();
  hand->index = UINT64_MAX;
  const Folder* folder = &archive->streams.folders[folder_index];
  // The decoders report their steps; the line shows only after a second.
  progress_begin("Decoding", folder_unpack_size(folder));
  HeapPtr<uint8_t> data =
      decode_folder(archive->file_image + kSignatureHeaderSize, &archive->streams, folder_index);
  progress_end();
  if (!data) return 1;
  if (!folder_crc_matches(folder, data.get())) return fail("folder CRC mismatch");
  if (check_substream_crcs(archive, folder_index, data.get()) != 0) return 1;
  hand->data = std::move(data);
  hand->index = folder_index;
  return 0;
}

int extract_file(const LoadedArchive* archive, const ArchiveEntry* entry, const char* path,
                 FolderInHand* hand) {
  static const uint8_t kNothing = 0;
  const uint8_t* data = &kNothing;
  if (entry->has_data) {
    if (take_folder(archive, entry->folder, hand) != 0) return 1;
    data = hand->data.get() + entry->data_offset;
  }
  if (create_parent_directories(path) != 0) return 1;
  if (write_output_file(path, data, entry->size) != 0) return 1;
  printf("Extracted ");
  print_escaped(path);
  printf(" (%llu bytes)\n", static_cast<unsigned long long>(entry->size));
  return 0;
}

int extract_entry(const LoadedArchive* archive, const ArchiveEntry* entry,
                  const char* output_directory, FolderInHand* hand) {
  if (progress_interrupted() != 0) return 1;
  // FAT has no links; the folder is still decoded and checked for the files beside it.
  if (entry->is_link && entry->is_directory == 0) {
    if (entry->has_data && take_folder(archive, entry->folder, hand) != 0) return 1;
    printf("Skipped symbolic link ");
    print_escaped(entry->name);
    printf("\n");
    return 0;
  }
  HeapPtr<char> path(join_extraction_path(output_directory, entry->name));
  if (!path) return 1;
  if (!entry->is_directory) return extract_file(archive, entry, path.get(), hand);
  if (create_directory_chain(path.get()) != 0) return 1;
  printf("Directory ");
  print_escaped(path.get());
  printf("\n");
  return 0;
}

// What can be known without decoding is checked before anything is written,
// and so is the first folder: an archive damaged there leaves the disk as it was.
int check_before_writing(const LoadedArchive* archive, FolderInHand* hand) {
  for (uint64_t i = 0; i < archive->streams.folder_count; ++i) {
    if (check_folder_methods(&archive->streams.folders[i]) != 0) return 1;
  }
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    const ArchiveEntry* entry = &archive->entries[i];
    if (entry->has_data) return take_folder(archive, entry->folder, hand);
  }
  return 0;
}

}  // namespace

int extract_archive(const char* archive_path, const char* output_directory) {
  LoadedArchive archive;
  if (open_archive(archive_path, &archive) != 0) return 1;
  FolderInHand hand;
  if (check_before_writing(&archive, &hand) != 0) return 1;
  // Every name is checked before anything is written.
  if (check_member_names(archive.entries, archive.entry_count) != 0) return 1;
  if (create_directory_chain(output_directory) != 0) return 1;
  for (uint64_t i = 0; i < archive.entry_count; ++i) {
    if (extract_entry(&archive, &archive.entries[i], output_directory, &hand) != 0) return 1;
  }
  return 0;
}
