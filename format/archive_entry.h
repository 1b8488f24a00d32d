// One entry of an archive, the same record for the writer and the reader.
#pragma once

#include <stdint.h>

struct ArchiveEntry {
  char* name;  // NUL-terminated UTF-8, owned
  uint64_t name_length;
  uint64_t size;
  uint64_t data_offset;  // inside its folder's data (the writer's one stream)
  uint32_t crc;          // the reader's from the header; the writer's as it reads the file
  uint32_t is_directory;
  // kMTime: 100 ns units since 1601-01-01 UTC; kWinAttributes: FAT's bits,
  // and with kAttributeUnixExtension the Unix mode in the high 16 bits.
  uint64_t modified;
  uint32_t attributes;
  bool has_modified;
  bool has_attributes;
  // Filled by the reader only.
  bool has_data;  // false for directories and empty files
  bool is_link;   // a symbolic link or a reparse point
  uint64_t folder;
};

// Releases each entry's name, then the table.
void free_entries(ArchiveEntry* entries, uint64_t count);
