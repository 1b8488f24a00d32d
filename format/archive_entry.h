// One entry of an archive, the same record for the writer and the reader.
#pragma once

#include <stdint.h>

struct ArchiveEntry {
  char* name;  // NUL-terminated UTF-8, owned
  uint64_t name_length;
  uint64_t size;
  uint64_t data_offset;
  uint32_t crc;  // filled by the reader only
  uint32_t is_directory;
};

// Releases each entry's name, then the table.
void free_entries(ArchiveEntry* entries, uint64_t count);
