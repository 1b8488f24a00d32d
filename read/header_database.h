#pragma once

#include <stdint.h>

#include "codec/archive_entry.h"
#include "codec/header_cursor.h"
#include "read/loaded_archive.h"

// Reads the (plain or decoded) header into the folder, the substream CRCs
// and the entries. Some structural checks fail without a message.
[[nodiscard]] int read_header_database(HeaderCursor* cursor, uint64_t packed_area_length,
                                       LoadedArchive* archive);
[[nodiscard]] int read_files_info(HeaderCursor* cursor, LoadedArchive* archive);
[[nodiscard]] int decode_names(const uint8_t* bytes, uint64_t size, uint64_t count,
                               ArchiveEntry* entries);
