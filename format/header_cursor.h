// A bounded read position over header bytes it does not own. Every read of
// the archive reader goes through these operations.
#pragma once

#include <stdint.h>

struct HeaderCursor {
  const uint8_t* base;
  uint64_t size;
  uint64_t position;
};

[[nodiscard]] int read_byte(HeaderCursor* cursor, uint8_t* out);
// Hands out a view into the header, no copy.
[[nodiscard]] int read_bytes(HeaderCursor* cursor, uint64_t count, const uint8_t** out);
// Any 7z NUMBER form, shortest or not.
[[nodiscard]] int read_number(HeaderCursor* cursor, uint64_t* out);
// Consumes one byte; a different byte records message, running out records
// "truncated 7z header".
[[nodiscard]] int expect_byte(HeaderCursor* cursor, uint8_t expected, const char* message);
