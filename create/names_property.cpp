// kName: names are UTF-8 inside the program and UTF-16LE in the archive.
#include "create/names_property.h"

#include "format/format.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// Sequence length and the lead byte's value bits; 0 for a byte that cannot lead.
uint64_t sequence_length(uint8_t lead, uint32_t* value) {
  if (lead < 0x80) {
    *value = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    *value = lead & 0x1Fu;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    *value = lead & 0x0Fu;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    *value = lead & 0x07u;
    return 4;
  }
  return 0;
}

// Decodes the character at name[*position], moving past it.
[[nodiscard]] int next_character(const uint8_t* name, uint64_t length, uint64_t* position,
                                 uint32_t* out) {
  uint32_t value = 0;
  const uint64_t count = sequence_length(name[*position], &value);
  if (count == 0) return fail("invalid UTF-8 archive name");
  if (count > length - *position) return fail("truncated UTF-8 archive name");
  for (uint64_t i = 1; i < count; ++i) {
    const uint8_t byte = name[*position + i];
    if ((byte & 0xC0) != 0x80) return fail("invalid UTF-8 archive name");
    value = value * 64 + (byte & 0x3Fu);
  }
  if ((value > 0xD7FF && value < 0xE000) || value > 0x10FFFF)
    return fail("invalid Unicode archive name");
  *position += count;
  *out = value;
  return 0;
}

[[nodiscard]] int put_unit(ByteBuffer* body, uint32_t unit) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
  return buffer_append(body, bytes, sizeof(bytes));
}

[[nodiscard]] int put_character(ByteBuffer* body, uint32_t value) {
  if (value <= 0xFFFF) return put_unit(body, value);
  const uint32_t offset = value - 0x10000;
  return put_unit(body, 0xD800 + (offset >> 10)) || put_unit(body, 0xDC00 + (offset & 0x3FF));
}

[[nodiscard]] int put_name(ByteBuffer* body, const ArchiveEntry& entry) {
  const auto* name = reinterpret_cast<const uint8_t*>(entry.name);
  uint64_t position = 0;
  while (position < entry.name_length) {
    uint32_t value = 0;
    if (next_character(name, entry.name_length, &position, &value) != 0) return 1;
    if (put_character(body, value) != 0) return 1;
  }
  return put_unit(body, 0);
}

}  // namespace

int write_names_property(ByteBuffer* header, const InputSet* set) {
  ScopedRecord<ByteBuffer, free_byte_buffer> body;
  if (buffer_append(body.get(), "\0", 1) != 0) return 1;  // not external
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    if (put_name(body.get(), set->entries[i]) != 0) return 1;
  }
  const uint8_t id = kName;
  return buffer_append(header, &id, 1) || write_number(header, body->size) ||
         buffer_append(header, body->data, body->size);
}
