// The next header for the header stored after the data: the plain header
// itself, or the record of where its packed or encrypted stream lies.
#pragma once

#include <stdint.h>

#include "create/header_writer.h"
#include "create/stream_cipher.h"
#include "format/byte_buffer.h"

// Into next: the header (whose CRC-32 is crc) stored at pack_position,
// packed by lzma to lzma_size bytes (when lzma is given) and encrypted by
// names (when given).
[[nodiscard]] int describe_header(ByteBuffer* next, uint64_t pack_position,
                                  const ByteBuffer& header, uint32_t crc,
                                  const FolderCoder* lzma, uint64_t lzma_size,
                                  const StreamCipher* names);
// Bytes after the data: the header's stream of stored bytes before the
// cipher, and its next header.
uint64_t header_cost(uint64_t stored, const ByteBuffer& next, const StreamCipher* names);
