/*
 * Prints a block of "Name = value" lines for each selected entry. Folder facts come from the
 * archive's stream tables, and entry_words writes times, attributes and methods into one shared
 * text buffer. last_folder is carried from entry to entry, so the packed size of a folder is
 * printed only once.
 */
#include "commands/technical_listing.h"

#include "commands/entry_words.h"
#include "ground/escaped_text.h"
#include "platform/platform.h"

namespace {

uint64_t folder_packed_size(const StreamsInfo& streams, const Folder& folder) {
  uint64_t total = 0;
  for (uint8_t k = 0; k < folder.packed_count; ++k) total += streams.packs[folder.first_pack + k].size;
  return total;
}

// Known for entries without data (0) and for the first file of each folder
// (the whole folder's packed bytes).
void print_packed_size(const LoadedArchive& archive, const ArchiveEntry& entry,
                       uint64_t* last_folder) {
  if (!entry.has_data) {
    printf("Packed Size = 0\n");
    return;
  }
  // Later files of the folder get no such line at all. Only printed entries move last_folder, so
  // if a folder's first file is not selected, the next selected one shows the size.
  if (entry.folder == *last_folder) return;
  *last_folder = entry.folder;
  const StreamsInfo& streams = archive.streams;
  printf("Packed Size = %llu\n",
         static_cast<unsigned long long>(folder_packed_size(streams, streams.folders[entry.folder])));
}

void print_entry(const LoadedArchive& archive, const ArchiveEntry& entry, uint64_t* last_folder) {
  printf("Path = ");
  print_escaped(entry.name);
  printf("\nSize = %llu\n", static_cast<unsigned long long>(entry.size));
  print_packed_size(archive, entry, last_folder);
  char text[kMethodTextSize];
  // Emptied before each use, so that a missing time or missing attributes print as an empty value
  // and not as the previous text.
  text[0] = '\0';
  if (entry.has_modified) time_text(entry.modified, text);
  printf("Modified = %s\n", text);
  text[0] = '\0';
  if (entry.has_attributes) attribute_text(entry.attributes, text);
  printf("Attributes = %s\n", text);
  if (entry.has_data) {
    printf("CRC = %08X\n", entry.crc);
    method_text(archive.streams.folders[entry.folder], text);
    printf("Method = %s\n\n", text);
  } else {
    printf("CRC = \nMethod = \n\n");
  }
}

}  // namespace

void print_technical_listing(const LoadedArchive& archive, const EntrySelection& selection) {
  // Matches no folder index, so the first file with data shows its packed size even in folder 0.
  uint64_t last_folder = UINT64_MAX;
  for (uint64_t i = 0; i < archive.entry_count; ++i) {
    if (selection.has(i)) print_entry(archive, archive.entries[i], &last_folder);
  }
}
