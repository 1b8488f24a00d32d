#pragma once

#include <stdint.h>

#include "platform/owners.h"
#include "read/archive_file.h"

// Decodes an encoded header (kEncodedHeader and the streams info of one
// folder) into the plain header it stands for, 1 byte or more, as memory
// allows, its packed streams read from file; or an empty owner once the
// failure is recorded.
[[nodiscard]] HeapPtr<uint8_t> decode_encoded_header(const uint8_t* next_header,
                                                     uint64_t next_header_size, ArchiveFile* file,
                                                     uint64_t packed_area_length,
                                                     uint64_t* out_length);
