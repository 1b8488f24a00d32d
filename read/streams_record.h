// What a streams info section says: the packed streams, the folders that
// decode them, and the substreams (the files' data) inside each folder.
#pragma once

#include <stdint.h>

#include "format/folder.h"

struct PackStream {
  uint64_t offset;  // counted from the end of the signature header
  uint64_t size;
  bool has_crc;
  uint32_t crc;
};

struct Substream {
  uint64_t folder;
  uint64_t offset;  // inside its folder's data
  uint64_t size;
  bool has_crc;
  uint32_t crc;
};

struct StreamsInfo {
  PackStream* packs;  // owned
  uint64_t pack_count;
  Folder* folders;  // owned
  uint64_t folder_count;
  Substream* substreams;  // owned
  uint64_t substream_count;
};
