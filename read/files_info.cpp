// read_files_info: the file count and the files-info property list.
#include "read/files_info.h"

#include "format/format.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/platform.h"
#include "read/names.h"

namespace {

// One bit per entry, most significant bit first; a set bit marks a directory.
int apply_empty_stream_map(const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  if (size != (archive->entry_count + 7) / 8) return fail("invalid empty stream map");
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if ((bytes[i / 8] >> (7 - i % 8)) & 1u) archive->entries[i].is_directory = 1;
  }
  return 0;
}

// Only the directory bit of each attribute's lowest byte matters.
int apply_attributes(const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  if (size != 4 * archive->entry_count + 2 || bytes[0] != kAllDefined || bytes[1] != 0) {
    return fail("invalid attributes property");
  }
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if ((bytes[2 + 4 * i] & kAttributeDirectory) != 0) archive->entries[i].is_directory = 1;
  }
  return 0;
}

int apply_property(uint8_t id, const uint8_t* bytes, uint64_t size, LoadedArchive* archive) {
  switch (id) {
    case kName:
      return decode_names(bytes, size, archive->entry_count, archive->entries);
    case kEmptyStream:
      return apply_empty_stream_map(bytes, size, archive);
    case kWinAttributes:
      return apply_attributes(bytes, size, archive);
    case kMTime:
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
  if (read_number(cursor, &count) != 0 || count == 0 || count > kMaxEntries) {
    return fail("invalid or unsupported file count");
  }
  archive->entry_count = count;
  archive->entries = static_cast<ArchiveEntry*>(calloc(count, sizeof(ArchiveEntry)));
  if (archive->entries == nullptr) return fail("out of memory for archive entries");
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
    if (apply_property(id, bytes, size, archive) != 0) return 1;
  }
}
