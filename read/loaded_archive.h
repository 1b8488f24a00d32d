// Opening an archive: reading its file and validating what its header says.
#pragma once

#include <stdint.h>

#include "read/archive_file.h"
#include "read/archive_record.h"

// Reads the whole archive at path into memory and validates it; the record
// releases what it holds. The commands read in pieces instead (below); this
// whole image is what the fuzz target and the tests look into.
[[nodiscard]] int open_archive(const char* path, LoadedArchive* archive);
// The header alone, for listing: the signature header, the next header and,
// for an encoded header, its packed streams are read, nothing else. No file
// size limit applies; the header's own limits do.
[[nodiscard]] int open_archive_header(const char* path, LoadedArchive* archive);
// The same from a file already open, which stays open for reading the data.
[[nodiscard]] int read_archive_header(ArchiveFile* file, LoadedArchive* archive);
// The same checks on a file image already in memory: image (a malloc block
// of size bytes, at least 1 byte long) belongs to the record from the call on,
// whatever the result.
[[nodiscard]] int open_archive_image(uint8_t* image, uint64_t size, LoadedArchive* archive);

// The number of entries whose directory flag is 0.
uint64_t count_file_entries(const LoadedArchive* archive);
