// An opened archive: the whole file in memory and what its header says.
#pragma once

#include <stdint.h>

#include "codec/archive_entry.h"
#include "codec/solid_folder.h"

struct LoadedArchive {
  uint8_t* file_image;  // owned
  uint64_t file_size;
  const uint8_t* header_view;  // inside file_image, or decoded_header
  uint64_t header_size;
  uint8_t* decoded_header;  // owned; null for a plain header
  SolidFolder folder;       // unpacked_data owned
  uint32_t* substream_crcs;  // owned
  uint64_t substream_count;
  ArchiveEntry* entries;  // owned, each with its name
  uint64_t entry_count;
};

// Reads and validates the archive at path. The record may own memory even
// on failure: the caller runs free_loaded_archive on every path.
[[nodiscard]] int open_archive(const char* path, LoadedArchive* archive);
// The same checks on a file image already in memory: image (a malloc block
// of size bytes, at least 1 byte long) belongs to the record from the call on,
// whatever the result.
[[nodiscard]] int open_archive_image(uint8_t* image, uint64_t size, LoadedArchive* archive);
// Releases everything the record owns and zeroes it; safe on a half-filled one.
void free_loaded_archive(LoadedArchive* archive);

// The number of entries whose directory flag is 0.
uint64_t count_file_entries(const LoadedArchive* archive);
