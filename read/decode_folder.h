#pragma once

#include <stdint.h>

#include "platform/owners.h"
#include "read/streams_info.h"

// Decodes one folder, coder by coder, from the packed area (the bytes after
// the signature header), its packed streams' CRCs checked first. The data (folder_unpack_size
// bytes, a 1-byte block when 0), or an empty owner once the failure is recorded.
[[nodiscard]] HeapPtr<uint8_t> decode_folder(const uint8_t* packed_area, const StreamsInfo* streams,
                                             uint64_t folder_index);
// False when the folder has a CRC and its data does not match it.
[[nodiscard]] bool folder_crc_matches(const Folder* folder, const uint8_t* data);
