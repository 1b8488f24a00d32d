// read_files_info: the file count and the files-info property list.
#include "read/files_info.h"

#include "base/endian.h"
#include "format/defined_map.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"
#include "platform/platform.h"
#include "read/names.h"

namespace {

constexpr uint32_t kAttributeReparsePoint = 0x400;
constexpr uint32_t kUnixTypeMask = 0xF000;
constexpr uint32_t kUnixSymbolicLink = 0xA000;

// The empty-stream map, kept for kEmptyFile, which counts its set bits.
struct FilesInfoRead {
  LoadedArchive* archive;
  const uint8_t* empty_streams;  // null until the map is read
};

// A set bit marks an entry without data: a directory unless kEmptyFile says
// it is an empty file.
int apply_empty_stream_map(const uint8_t* bytes, uint64_t size, FilesInfoRead* read) {
  LoadedArchive* archive = read->archive;
  if (size != (archive->entry_count + 7) / 8) return fail("invalid empty stream map");
  read->empty_streams = bytes;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!bit_set(bytes, i)) continue;
    archive->entries[i].has_data = false;
    archive->entries[i].is_directory = 1;
  }
  return 0;
}

// One bit per set bit of the empty-stream map, in entry order.
int apply_empty_file_map(const uint8_t* bytes, uint64_t size, FilesInfoRead* read) {
  const LoadedArchive* archive = read->archive;
  uint64_t empty = 0;
  for (uint64_t i = 0; read->empty_streams != nullptr && i < archive->entry_count; ++i) {
    if (bit_set(read->empty_streams, i)) ++empty;
  }
  if (empty == 0 || size != (empty + 7) / 8) return fail("invalid empty file map");
  uint64_t next = 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!bit_set(read->empty_streams, i)) continue;
    if (bit_set(bytes, next++)) archive->entries[i].is_directory = 0;
  }
  return 0;
}

void apply_attribute(uint32_t attribute, ArchiveEntry* entry) {
  entry->attributes = attribute;
  entry->has_attributes = true;
  if ((attribute & kAttributeDirectory) != 0) {
    entry->is_directory = 1;
    entry->has_data = false;
    return;
  }
  const bool unix_link = (attribute & kAttributeUnixExtension) != 0 &&
                         ((attribute >> 16) & kUnixTypeMask) == kUnixSymbolicLink;
  if (unix_link || (attribute & kAttributeReparsePoint) != 0) entry->is_link = true;
}

// Which entries have one, the external byte, then a UINT32 for each.
int apply_attributes(const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  HeaderCursor cursor{bytes, size, 0};
  DefinedMap defined{};
  uint8_t external = 0;
  if (read_defined_map(&cursor, archive->entry_count, &defined) != 0 ||
      read_byte(&cursor, &external) != 0 || external != 0) {
    return fail("invalid attributes property");
  }
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!defined.has(i)) continue;
    const uint8_t* attribute = nullptr;
    if (read_bytes(&cursor, 4, &attribute) != 0) return fail("invalid attributes property");
    apply_attribute(load_le32(attribute), &archive->entries[i]);
  }
  return cursor.position == size ? 0 : fail("invalid attributes property");
}

// Which entries have one, the external byte, then 8 bytes for each. A list
// that does not fit is passed over: the entries' data does not need it.
bool read_modification_times(const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  HeaderCursor cursor{bytes, size, 0};
  DefinedMap defined{};
  uint8_t external = 0;
  if (read_defined_map(&cursor, archive->entry_count, &defined) != 0 ||
      read_byte(&cursor, &external) != 0 || external != 0) {
    return false;
  }
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!defined.has(i)) continue;
    const uint8_t* time = nullptr;
    if (read_bytes(&cursor, 8, &time) != 0) return false;
    archive->entries[i].modified = load_le64(time);
    archive->entries[i].has_modified = true;
  }
  return cursor.position == size;
}

int apply_modification_times(const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  if (read_modification_times(bytes, size, archive)) return 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) archive->entries[i].has_modified = false;
  return 0;
}

int apply_property(uint8_t id, const uint8_t* bytes, uint64_t size, FilesInfoRead* read) {
  LoadedArchive* archive = read->archive;
  switch (id) {
    case kName:
      return decode_names(bytes, size, archive->entry_count, archive->entries);
    case kEmptyStream:
      return apply_empty_stream_map(bytes, size, read);
    case kEmptyFile:
      return apply_empty_file_map(bytes, size, read);
    case kAnti:
      return fail("anti-items (deletion markers) are not supported");
    case kWinAttributes:
      return apply_attributes(bytes, size, archive);
    case kMTime:
      return apply_modification_times(bytes, size, archive);
    case kCTime:
    case kATime:
    case kDummy:
      return 0;
    default:
      return fail("unsupported FilesInfo property");
  }
}

bool every_entry_named(const LoadedArchive* archive) {
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (archive->entries[i].name == nullptr) return false;
  }
  return true;
}

}  // namespace

int read_files_info(HeaderCursor* cursor, LoadedArchive* archive) {
  uint64_t count = 0;
  if (read_number(cursor, &count) != 0) return 1;
  // Every entry has a name of at least one UTF-16 unit in the header: a
  // count past the bytes left is a lie, refused before it is allocated.
  if (count > cursor->size / 2) {
    return fail_format("malformed 7z header: %llu entries in a header of %llu bytes",
                       static_cast<unsigned long long>(count),
                       static_cast<unsigned long long>(cursor->size));
  }
  archive->entry_count = count;
  archive->entries = heap_array<ArchiveEntry>(count).release();
  if (archive->entries == nullptr) {
    return fail_format("archive of %llu entries needs %s for their records; out of memory",
                       static_cast<unsigned long long>(count),
                       size_text(count * sizeof(ArchiveEntry)).text);
  }
  for (uint64_t i = 0; i < count; ++i) archive->entries[i].has_data = true;
  FilesInfoRead read{archive, nullptr};
  // Each pass consumes at least two header bytes, so the header bounds the loop.
  for (;;) {
    uint8_t id = 0;
    uint64_t size = 0;
    const uint8_t* bytes = nullptr;
    if (read_byte(cursor, &id) != 0) return 1;
    if (id == kEnd) {
      return every_entry_named(archive) ? 0 : fail("archive has no file-name property");
    }
    if (read_number(cursor, &size) != 0 || read_bytes(cursor, size, &bytes) != 0) return 1;
    if (apply_property(id, bytes, size, &read) != 0) return 1;
  }
}
