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
FolderCoder aes_coder(const uint8_t* properties, uint64_t property_size);

// The cipher a packed stream went through last: its coder and the size of
// what it encrypted (its output in the folder's terms).
struct CipherStage {
  FolderCoder coder;
  uint64_t plain_size;
};

// Fills header (empty on entry) from a collected set; with a cipher, the
// folder is coder, then cipher, as 7zz writes it. On failure the buffer
// keeps what was appended; the caller frees it.
[[nodiscard]] int write_header(ByteBuffer* header, const InputSet* set, uint64_t packed_size,
                               const FolderCoder& coder, const CipherStage* cipher = nullptr);
// The next header that says where the header lies when it is packed: its
// packed stream of packed_size bytes at pack_position, decoded by coder
// (after the cipher, when there is one) to the header of header_size bytes
// and this CRC.
[[nodiscard]] int write_packed_header_info(ByteBuffer* out, uint64_t pack_position,
                                           uint64_t packed_size, const FolderCoder& coder,
                                           uint64_t header_size, const CipherStage* cipher,
                                           uint32_t header_crc);
// kMTime of the entries that have a time; nothing when none has one.
[[nodiscard]] int write_times_property(ByteBuffer* header, const InputSet* set);
// kWinAttributes: each entry's own, or 0x10 for a directory entry and 0x20
// for a file entry when it has none.
[[nodiscard]] int write_attributes_property(ByteBuffer* header, const InputSet* set);
