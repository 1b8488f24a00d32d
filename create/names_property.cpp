// kName: names are UTF-8 inside the program and UTF-16LE in the archive.
#include "create/names_property.h"

#include "base/text.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// Decodes the character at name[*position], moving past it.
[[nodiscard]] int next_character(const uint8_t* name, uint64_t length, uint64_t* position,
                                 uint32_t* out) {
  // The length passed is what is left of the name, so a sequence cut off by the name's end is
  // reported as truncated. On a fault neither *position nor *out changes.
  const Decoded decoded = utf8_decode(name + *position, length - *position);
  switch (decoded.fault) {
    case TextFault::none:
      break;
    case TextFault::truncated:
      return fail("truncated UTF-8 archive name");
    case TextFault::not_scalar:
      return fail("invalid Unicode archive name");
    case TextFault::malformed:
    case TextFault::lone_surrogate:
      return fail("invalid UTF-8 archive name");
  }
  *position += decoded.length;
  *out = decoded.code_point;
  return 0;
}

// Low byte first, whatever the machine's own order: unit 0x20AC is appended as AC 20.
[[nodiscard]] int put_unit(ByteBuffer* body, uint32_t unit) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
  return buffer_append(body, bytes, sizeof(bytes));
}

[[nodiscard]] int put_character(ByteBuffer* body, uint32_t value) {
  uint16_t units[2];
  // A character above U+FFFF takes a surrogate pair: U+1F600 gives the units D83D DE00, so four
  // bytes.
  const size_t count = utf16_encode(value, units);
  return put_unit(body, units[0]) || (count == 2 && put_unit(body, units[1]));
}

[[nodiscard]] int put_name(ByteBuffer* body, const ArchiveEntry& entry) {
  const auto* name = reinterpret_cast<const uint8_t*>(entry.name);
  uint64_t position = 0;
  while (position < entry.name_length) {
    uint32_t value = 0;
    if (next_character(name, entry.name_length, &position, &value) != 0) return 1;
    if (put_character(body, value) != 0) return 1;
  }
  // The terminator is what separates one name from the next; an empty name is this unit alone.
  return put_unit(body, 0);
}

}  // namespace

int write_names_property(ByteBuffer* header, const InputSet* set) {
  // Built apart from the header because the property's size stands before its bytes. A bad name
  // therefore fails before header is touched.
  ScopedRecord<ByteBuffer, free_byte_buffer> body;
  if (buffer_append(body.get(), "\0", 1) != 0) return 1;  // not external
  for (uint64_t i = 0; i < set->entry_count; ++i) {
    if (put_name(body.get(), set->entries[i]) != 0) return 1;
  }
  const uint8_t id = kName;
  // For a single entry named "a" the body is 00 61 00 00 00, and the header gets 11 05 and then
  // those five bytes.
  return buffer_append(header, &id, 1) || write_number(header, body->size) ||
         buffer_append(header, body->data, body->size);
}
