/*
 * Builds headers in a doubling heap array that is capped at kMaxHeaderSize, and encodes 7z numbers
 * into it.
 */
#include "format/byte_buffer.h"

#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kFirstCapacity = 256;

uint64_t grown_capacity(uint64_t capacity, uint64_t need) {
  uint64_t next = capacity == 0 ? kFirstCapacity : capacity;
  while (next < need) {
    // Doubling would pass the limit from here, so the limit itself is returned; buffer_append has
    // checked that need is within it. Below that, a capacity of 256 and a need of 1000 give 1024.
    if (next > kMaxHeaderSize / 2) return kMaxHeaderSize;
    next *= 2;
  }
  return next;
}

}  // namespace

int buffer_append(ByteBuffer* buffer, const void* source, uint64_t count) {
  // Compared by subtraction because size + count could wrap for a huge count; size never exceeds
  // the limit.
  if (count > kMaxHeaderSize - buffer->size) {
    return fail_format("archive header passes the limit of %llu MiB",
                       static_cast<unsigned long long>(kMaxHeaderSize >> 20));
  }
  const uint64_t need = buffer->size + count;
  if (need > buffer->capacity) {
    const uint64_t capacity = grown_capacity(buffer->capacity, need);
    void* grown = realloc(buffer->data, capacity);
    if (grown == nullptr) return fail("out of memory");
    buffer->data = static_cast<uint8_t*>(grown);
    buffer->capacity = capacity;
  }
  // With a null source the size still grows, leaving a gap for the caller to fill.
  if (source != nullptr && count != 0) memcpy(buffer->data + buffer->size, source, count);
  buffer->size += count;
  return 0;
}

int write_number(ByteBuffer* buffer, uint64_t value) {
  uint8_t bytes[9];
  int extra = 0;  // bytes after the first
  while (extra < 8 && value >= (1ULL << (7 * (extra + 1)))) ++extra;
  if (extra == 8) {
    bytes[0] = 0xFF;
  } else {
    // As many leading one bits as extra bytes follow, then the value's top bits: 0x1234 needs one
    // extra byte, so the first is 0x80 | 0x12 and the result is 92 34.
    const uint8_t top_bits = static_cast<uint8_t>(0xFF << (8 - extra));
    bytes[0] = static_cast<uint8_t>(top_bits | (value >> (8 * extra)));
  }
  for (int i = 0; i < extra; ++i) bytes[1 + i] = static_cast<uint8_t>(value >> (8 * i));
  return buffer_append(buffer, bytes, static_cast<uint64_t>(extra) + 1);
}

void free_byte_buffer(ByteBuffer* buffer) {
  free(buffer->data);
  *buffer = ByteBuffer{};
}
