#pragma once

#include <stdint.h>

// Where the next header lies, from the signature header.
struct NextHeaderPlace {
  uint64_t offset;  // counted from the end of the signature header
  uint64_t size;
};

// The signature header alone (start holds the file's first bytes, up to 32)
// for a file of file_size bytes: refuses ZIP files, checks the signature, the next header's
// bounds against the file size, its CRC left to the caller. The next-header
// offset is not limited beyond the file's size; path is for the messages.
[[nodiscard]] int check_start_header(const uint8_t* start, uint64_t start_size, uint64_t file_size,
                                     const char* path, NextHeaderPlace* out_place);
// Whether the signature header puts the next header past the end of a file
// of file_size bytes: for a set of volumes, a sign that one is missing.
bool next_header_past_end(const uint8_t* start, uint64_t start_size, uint64_t file_size);
// The next header's CRC against the signature header's record of it.
[[nodiscard]] int check_next_header_crc(const uint8_t* start, const uint8_t* next_header,
                                        uint64_t size);
