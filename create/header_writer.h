// The plain 7z header of a new archive: one solid folder with one LZMA1 or
// LZMA2 coder, each file entry a substream of it, and every entry's name and
// attributes.
#pragma once

#include <stdint.h>

#include "codec/lzma_compress.h"
#include "create/input_set.h"
#include "format/byte_buffer.h"

// The folder's one coder as the header names it.
struct FolderCoder {
  uint8_t flag;  // the method ID's size, with the bit that says properties follow
  const uint8_t* method_id;
  uint64_t method_id_size;
  const uint8_t* properties;
  uint64_t property_size;
};

FolderCoder lzma1_coder(const uint8_t props[kLzmaPropertySize]);
FolderCoder lzma2_coder(const uint8_t* dictionary_byte);

// Fills header (empty on entry) from a collected set. On failure the buffer
// keeps what was appended; the caller frees it.
[[nodiscard]] int write_header(ByteBuffer* header, const InputSet* set, uint64_t packed_size,
                               const FolderCoder& coder);
// kMTime of the entries that have a time; nothing when none has one.
[[nodiscard]] int write_times_property(ByteBuffer* header, const InputSet* set);
// kWinAttributes: each entry's own, or 0x10 for a directory entry and 0x20
// for a file entry when it has none.
[[nodiscard]] int write_attributes_property(ByteBuffer* header, const InputSet* set);
