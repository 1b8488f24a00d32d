#pragma once

#include <stdint.h>

#include "format/header_cursor.h"
#include "read/archive_record.h"

// Reads the (plain or decoded) header into the folder, the substream CRCs
// and the entries.
[[nodiscard]] int read_header_database(HeaderCursor* cursor, uint64_t packed_area_length,
                                       LoadedArchive* archive);
