// An opened archive: what its header says.
#pragma once

#include <stdint.h>

#include "format/archive_entry.h"
#include "read/streams_info.h"

struct LoadedArchive {
  LoadedArchive() = default;
  LoadedArchive(const LoadedArchive&) = delete;
  LoadedArchive& operator=(const LoadedArchive&) = delete;
  LoadedArchive(LoadedArchive&& other) { *this = static_cast<LoadedArchive&&>(other); }
  // Takes what other holds and leaves it empty.
  LoadedArchive& operator=(LoadedArchive&& other);
  ~LoadedArchive();

  const uint8_t* header_view = nullptr;  // inside decoded_header
  uint64_t header_size = 0;
  uint8_t* decoded_header = nullptr;  // owned; the header, decoded when it was encoded
  StreamsInfo streams = {};           // owned
  ArchiveEntry* entries = nullptr;    // owned, each with its name
  uint64_t entry_count = 0;
};

// Releases everything the record owns and empties it; safe on a half-filled one.
void free_loaded_archive(LoadedArchive* archive);
