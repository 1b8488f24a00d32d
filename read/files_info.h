#pragma once

#include "format/header_cursor.h"
#include "read/archive_record.h"

// From the NUMBER after kFilesInfo to its closing kEnd: the entries.
[[nodiscard]] int read_files_info(HeaderCursor* cursor, LoadedArchive* archive);
