// Reading a streams info section.
#pragma once

#include <stdint.h>

#include "format/header_cursor.h"
#include "read/streams_record.h"

// From kPackInfo to the kEnd that closes the streams info. Every pack stream
// lies inside the packed area, every folder's graph is sound, and the
// substreams add up to their folders.
[[nodiscard]] int read_streams_info(HeaderCursor* cursor, uint64_t packed_area_length,
                                    StreamsInfo* streams);
// Releases everything the record owns and zeroes it; safe on a half-filled one.
void free_streams_info(StreamsInfo* streams);
