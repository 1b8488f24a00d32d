// Opening an archive: reading its header and validating what it says; the
// folders are then read in pieces through FolderStream.
#pragma once

#include <stdint.h>

#include "read/archive_file.h"
#include "read/archive_record.h"

// The header alone, for listing: the signature header, the next header and,
// for an encoded header, its packed streams are read, nothing else. No file
// size limit applies; the header's own limits do.
[[nodiscard]] int open_archive_header(const char* path, LoadedArchive* archive);
// The same from a file already open, which stays open for reading the data.
[[nodiscard]] int read_archive_header(ArchiveFile* file, LoadedArchive* archive);

// The number of entries whose directory flag is 0.
uint64_t count_file_entries(const LoadedArchive* archive);
