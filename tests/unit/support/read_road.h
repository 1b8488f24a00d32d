// Archives and streams in the tests read as the commands read them: the
// header through read_archive_header, folders through FolderStream, coders
// through their nodes.
#pragma once

#include <stdint.h>

#include <vector>

#include "codec/coder_node.h"
#include "platform/owners.h"
#include "read/archive_file.h"
#include "read/loaded_archive.h"

namespace test_support {

// The archive file kept open (or bytes in memory) and its header.
struct OpenedArchive {
  ArchiveFile file;
  LoadedArchive archive;
};
// read_archive_header over the file at path.
[[nodiscard]] int open_read(const char* path, OpenedArchive* opened);
// The same over bytes in memory, which must outlive opened.
[[nodiscard]] int open_bytes(const std::vector<uint8_t>& bytes, OpenedArchive* opened);
// The folder pulled whole through FolderStream, its CRC checked; an empty
// owner once the failure is recorded.
[[nodiscard]] HeapPtr<uint8_t> decode_whole_folder(OpenedArchive* opened, uint64_t folder);

// BCJ2's four inputs, in the folder's order of its in-streams, decoded from
// memory through the BCJ2 node into output, which must be filled exactly.
struct Bcj2Buffers {
  const uint8_t* main;
  uint64_t main_size;
  const uint8_t* call;
  uint64_t call_size;
  const uint8_t* jump;
  uint64_t jump_size;
  const uint8_t* range;
  uint64_t range_size;
};
[[nodiscard]] int bcj2_decode_buffers(const Bcj2Buffers* buffers, uint8_t* output,
                                      uint64_t output_size);
// An LZMA2 chunk stream in memory through the LZMA2 node.
[[nodiscard]] int lzma2_decode_buffer(const uint8_t* packed, uint64_t packed_size,
                                      uint8_t dictionary_byte, uint8_t* output,
                                      uint64_t output_size);

}  // namespace test_support
