// A growable, owned byte array in which headers are built.
#pragma once

#include <stdint.h>

struct ByteBuffer {
  uint8_t* data;  // owned; null until the first append
  uint64_t size;
  uint64_t capacity;
};

// Appends count bytes (left unwritten when source is null). Fails without a
// message when the buffer would pass the header limit, with "out of memory"
// when it cannot grow; the buffer is unchanged on failure.
[[nodiscard]] int buffer_append(ByteBuffer* buffer, const void* source, uint64_t count);
// Appends the shortest 7z NUMBER form of value.
[[nodiscard]] int write_number(ByteBuffer* buffer, uint64_t value);
// Releases the data and zeroes the record.
void free_byte_buffer(ByteBuffer* buffer);
