// The plain 7z header of a new archive: one solid folder with one LZMA1
// coder, each file entry a substream of it, and every entry's name and
// attributes.
#pragma once

#include <stdint.h>

#include "codec/lzma_compress.h"
#include "create/input_set.h"
#include "format/byte_buffer.h"

// Fills header (empty on entry) from a collected set. On failure the buffer
// keeps what was appended; the caller frees it.
[[nodiscard]] int write_header(ByteBuffer* header, const InputSet* set, uint64_t packed_size,
                               const uint8_t props[kLzmaPropertySize]);
// kWinAttributes: 0x10 for a directory entry, 0x20 for a file entry.
[[nodiscard]] int write_attributes_property(ByteBuffer* header, const InputSet* set);
