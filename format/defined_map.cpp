/*
 * Reads defined-item maps and stored checksums from a header, with the cursor checking the bounds.
 */
#include "format/defined_map.h"

#include "base/endian.h"
#include "format/format.h"

int read_defined_map(HeaderCursor* cursor, uint64_t count, DefinedMap* out) {
  uint8_t all = 0;
  *out = DefinedMap{};
  if (read_byte(cursor, &all) != 0) return 1;
  out->all = all != 0;
  // Rounded up to whole bytes: 10 items take 2. The view lasts only as long as the header's bytes.
  return out->all ? 0 : read_bytes(cursor, (count + 7) / 8, &out->bits);
}

int read_crc(HeaderCursor* cursor, uint32_t* out) {
  const uint8_t* bytes = nullptr;
  if (read_bytes(cursor, kCrcSize, &bytes) != 0) return 1;
  *out = load_le32(bytes);
  return 0;
}
