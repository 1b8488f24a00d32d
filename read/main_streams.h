#pragma once

#include <stdint.h>

#include "format/header_cursor.h"
#include "read/loaded_archive.h"

// The main streams info of the header, from kPackInfo up to and including
// the kEnd that closes the substreams info: fills the folder and the
// substream CRCs. Some structural checks fail without a message.
[[nodiscard]] int read_main_streams(HeaderCursor* cursor, uint64_t packed_area_length,
                                    LoadedArchive* archive);

// From kSubStreamsInfo: the substream count (1 when kCRC follows at once,
// which is then already read: *out_crc_pending).
[[nodiscard]] int read_substream_count(HeaderCursor* cursor, uint64_t* out_count,
                                       bool* out_crc_pending);
