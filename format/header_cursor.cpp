/*
 * Reads header bytes through a cursor whose position never passes its size; a read that would do
 * so fails as truncated.
 */
#include "format/header_cursor.h"

#include "ground/last_error.h"

namespace {

constexpr char kTruncated[] = "truncated 7z header";

}  // namespace

int read_byte(HeaderCursor* cursor, uint8_t* out) {
  if (cursor->position >= cursor->size) return fail(kTruncated);
  *out = cursor->base[cursor->position++];
  return 0;
}

int read_bytes(HeaderCursor* cursor, uint64_t count, const uint8_t** out) {
  // The count can come from the header itself, so it is compared with what is left; adding it to
  // the position could wrap.
  if (count > cursor->size - cursor->position) return fail(kTruncated);
  *out = cursor->base + cursor->position;
  cursor->position += count;
  return 0;
}

int read_number(HeaderCursor* cursor, uint64_t* out) {
  uint8_t first = 0;
  if (read_byte(cursor, &first) != 0) return 1;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> i);
    if ((first & mask) == 0) {
      // The bits below the first zero bit are the value's top part: for 92 34, 0x34 is read first,
      // then 0x12 is shifted by 8 to give 0x1234. A first byte of FF has no zero bit, and the loop
      // ends with eight whole bytes.
      const uint64_t high = first & (mask - 1u);
      *out = value + (high << (8 * i));
      return 0;
    }
    uint8_t next = 0;
    if (read_byte(cursor, &next) != 0) return 1;
    value |= static_cast<uint64_t>(next) << (8 * i);
  }
  *out = value;
  return 0;
}

int expect_byte(HeaderCursor* cursor, uint8_t expected, const char* message) {
  uint8_t byte = 0;
  if (read_byte(cursor, &byte) != 0) return 1;
  if (byte != expected) return fail(message);
  return 0;
}
