// decode_names: the kName property, UTF-16LE names to UTF-8.
#include "read/names.h"

#include "base/text.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"

namespace {

struct NameReader {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position;
  uint64_t count;  // of the names, for the message when memory runs out

  bool has_unit() const { return size - position >= 2; }
  uint16_t unit_at(uint64_t at) const {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
};

// UTF-8 takes at most 3 bytes for each UTF-16 unit of 2 bytes, plus each
// name's terminator.
[[nodiscard]] int fail_names_memory(const NameReader* reader) {
  return fail_format("archive of %llu entries needs up to %s for their names; out of memory",
                     static_cast<unsigned long long>(reader->count),
                     size_text(reader->size / 2 * 3 + reader->count).text);
}

// Units up to the terminating 0 unit, or up to the end of the property.
uint64_t count_units(const NameReader* reader) {
  uint64_t units = 0;
  for (uint64_t at = reader->position; reader->size - at >= 2; at += 2) {
    if (reader->unit_at(at) == 0) break;
    ++units;
  }
  return units;
}

// A new copy of the name's count units, aligned for the conversion (the
// property's bytes are not), or an empty owner when memory runs out.
HeapPtr<uint16_t> copy_units(const NameReader* reader, uint64_t count) {
  HeapPtr<uint16_t> units(static_cast<uint16_t*>(malloc(2 * count + 2)));
  if (!units) return units;
  for (uint64_t i = 0; i < count; ++i) units[i] = reader->unit_at(reader->position + 2 * i);
  return units;
}

// The name with U+FFFD where it held a lone surrogate, for the message.
[[nodiscard]] int fail_lone_surrogate(const NameReader* reader, const uint16_t* units,
                                      uint64_t count) {
  const Converted shown = utf16_to_utf8(units, count, nullptr, TextMode::replace);
  HeapPtr<char> name(static_cast<char*>(malloc(shown.length + 1)));
  if (!name) return fail_names_memory(reader);
  (void)utf16_to_utf8(units, count, name.get(), TextMode::replace);
  return fail_format("archive name holds a lone UTF-16 surrogate: %s", name.get());
}

// Each name's buffer is sized from that name alone, so thousands of names
// need kilobytes, however long the whole property is.
int decode_one_name(NameReader* reader, ArchiveEntry* entry) {
  const uint64_t count = count_units(reader);
  HeapPtr<uint16_t> units(copy_units(reader, count));
  if (!units) return fail_names_memory(reader);
  const Converted needed = utf16_to_utf8(units.get(), count, nullptr, TextMode::strict);
  if (needed.fault != TextFault::none) return fail_lone_surrogate(reader, units.get(), count);
  reader->position += 2 * count;
  if (!reader->has_unit()) return fail("invalid UTF-16 name property");
  reader->position += 2;  // the terminator
  HeapPtr<char> name(static_cast<char*>(malloc(needed.length + 1)));
  if (!name) return fail_names_memory(reader);
  (void)utf16_to_utf8(units.get(), count, name.get(), TextMode::strict);
  free(entry->name);
  entry->name = name.release();
  entry->name_length = needed.length;
  return 0;
}

}  // namespace

int decode_names(const uint8_t* bytes, uint64_t size, uint64_t count, ArchiveEntry* entries) {
  if (size == 0 || bytes[0] != 0) return fail("external name streams are not supported");
  NameReader reader{bytes, size, 1, count};
  for (uint64_t i = 0; i < count; ++i) {
    if (decode_one_name(&reader, &entries[i]) != 0) return 1;
  }
  if (reader.position != size) return fail("invalid UTF-16 name stream length");
  return 0;
}
