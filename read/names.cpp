// decode_names: the kName property, UTF-16LE names to UTF-8.
#include "read/names.h"

#include "ground/last_error.h"
#include "platform/owners.h"
#include "read/names.h"

namespace {

// The most UTF-8 bytes one UTF-16 unit can need (a pair of units needs 4).
constexpr uint64_t kUtf8BytesPerUnit = 3;

struct NameReader {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position;

  bool has_unit() const { return size - position >= 2; }
  uint16_t unit_at(uint64_t at) const {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  uint16_t next_unit() {
    const uint16_t unit = unit_at(position);
    position += 2;
    return unit;
  }
};

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Units up to the terminating 0 unit, or up to the end of the property.
uint64_t count_units(const NameReader* reader) {
  uint64_t units = 0;
  for (uint64_t at = reader->position; reader->size - at >= 2; at += 2) {
    if (reader->unit_at(at) == 0) break;
    ++units;
  }
  return units;
}

uint64_t append_utf8(char* out, uint32_t code_point) {
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  if (code_point < 0x80) {
    bytes[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<uint8_t>(0xF0 | (code_point >> 18));
  bytes[1] = static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
  bytes[2] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  bytes[3] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 4;
}

// The next code point; 0 ends the name. Fails with the message it records.
int next_code_point(NameReader* reader, uint32_t* out) {
  if (!reader->has_unit()) return fail("invalid UTF-16 name property");
  const uint32_t unit = reader->next_unit();
  if (is_low_surrogate(unit)) return fail("invalid UTF-16 surrogate pair");
  if (!is_high_surrogate(unit)) {
    *out = unit;
    return 0;
  }
  if (!reader->has_unit() || !is_low_surrogate(reader->unit_at(reader->position)))
    return fail("invalid UTF-16 surrogate pair");
  const uint32_t low = reader->next_unit();
  *out = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  return 0;
}

// The buffer is sized from this name alone, not from the whole property, so
// thousands of names need kilobytes instead of gigabytes.
int decode_one_name(NameReader* reader, ArchiveEntry* entry) {
  HeapPtr<char> name(static_cast<char*>(malloc(kUtf8BytesPerUnit * count_units(reader) + 1)));
  if (!name) return fail("out of memory for archive names");
  uint64_t length = 0;
  for (;;) {
    uint32_t code_point = 0;
    if (next_code_point(reader, &code_point) != 0) return 1;
    if (code_point == 0) break;
    length += append_utf8(name.get() + length, code_point);
  }
  name[length] = '\0';
  free(entry->name);
  entry->name = name.release();
  entry->name_length = length;
  return 0;
}

}  // namespace

int decode_names(const uint8_t* bytes, uint64_t size, uint64_t count, ArchiveEntry* entries) {
  if (size == 0 || bytes[0] != 0) return fail("external name streams are not supported");
  NameReader reader{bytes, size, 1};
  for (uint64_t i = 0; i < count; ++i) {
    if (decode_one_name(&reader, &entries[i]) != 0) return 1;
  }
  if (reader.position != size) return fail("invalid UTF-16 name stream length");
  return 0;
}
