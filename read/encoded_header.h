#pragma once

#include <stdint.h>

#include "platform/owners.h"
#include "read/folder_stream.h"

// Decodes an encoded header (kEncodedHeader and the streams info of one
// folder) into the plain header it stands for, 1 byte or more, as memory allows, or an
// empty owner once the failure is recorded.
[[nodiscard]] HeapPtr<uint8_t> decode_encoded_header(const uint8_t* next_header,
                                                     uint64_t next_header_size,
                                                     const uint8_t* packed_area,
                                                     uint64_t packed_area_length,
                                                     uint64_t* out_length);
// The same with the packed streams wherever area says (the archive file, read
// in pieces, or the packed area in memory).
[[nodiscard]] HeapPtr<uint8_t> decode_encoded_header(const uint8_t* next_header,
                                                     uint64_t next_header_size, PackedArea area,
                                                     uint64_t packed_area_length,
                                                     uint64_t* out_length);
