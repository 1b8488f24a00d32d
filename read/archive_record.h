// An opened archive: the whole file in memory and what its header says.
#pragma once

#include <stdint.h>

#include "format/archive_entry.h"
#include "format/solid_folder.h"

struct LoadedArchive {
  uint8_t* file_image;  // owned
  uint64_t file_size;
  const uint8_t* header_view;  // inside file_image, or decoded_header
  uint64_t header_size;
  uint8_t* decoded_header;   // owned; null for a plain header
  SolidFolder folder;        // unpacked_data owned
  uint32_t* substream_crcs;  // owned
  uint64_t substream_count;
  ArchiveEntry* entries;  // owned, each with its name
  uint64_t entry_count;
};
