// The CRC-32 of a buffer's start up to every kCrc32MarkSpacing bytes and up
// to its end, taken where the buffer was made (a job, say), from which the
// CRC of any range of it is had later hashing at most two spacings' bytes.
#pragma once

#include <stdint.h>

inline constexpr uint64_t kCrc32MarkSpacing = 16 * 1024;

// How many marks a buffer of size bytes takes.
uint64_t crc32_mark_count(uint64_t size);
// Fills marks (crc32_mark_count(size) of them) for data; pure computation.
void crc32_marks_fill(uint32_t* marks, const uint8_t* data, uint64_t size);
// The CRC of data[from, to) (from <= to <= size).
uint32_t crc32_marks_range(const uint32_t* marks, const uint8_t* data, uint64_t size,
                           uint64_t from, uint64_t to);
