#include "read/loaded_archive.h"

#include "base/printf_values.h"
#include "format/format.h"
#include "format/header_cursor.h"
#include "ground/last_error.h"
#include "ground/size_text.h"
#include "platform/owners.h"
#include "read/archive_file.h"
#include "read/encoded_header.h"
#include "read/header_database.h"
#include "read/start_header.h"

namespace {

// Replaces the header view by the decoded header when the next header is an
// encoded one; the decoded header is not looked into for a second one.
int decode_header_if_encoded(LoadedArchive* archive, ArchiveFile* file,
                             uint64_t packed_area_length) {
  if (archive->header_size == 0 || archive->header_view[0] != kEncodedHeader) return 0;
  uint64_t length = 0;
  HeapPtr<uint8_t> decoded = decode_encoded_header(archive->header_view, archive->header_size, file,
                                                   packed_area_length, &length);
  if (!decoded) return 1;
  free(archive->decoded_header);
  archive->decoded_header = decoded.release();
  archive->header_view = archive->decoded_header;
  archive->header_size = length;
  return 0;
}

}  // namespace

int open_archive_header(const char* path, LoadedArchive* archive) {
  ArchiveFile file;
  if (file.open(path) != 0) return 1;
  return read_archive_header(&file, archive);
}

int read_archive_header(ArchiveFile* file, LoadedArchive* archive) {
  free_loaded_archive(archive);
  uint8_t start[kSignatureHeaderSize] = {};
  const uint64_t start_size =
      file->size() < kSignatureHeaderSize ? file->size() : kSignatureHeaderSize;
  if (file->read_at(0, start, start_size) != 0) return 1;
  NextHeaderPlace place{};
  if (check_start_header(start, start_size, file->size(), file->path(), &place) != 0) {
    if (!file->split() || !next_header_past_end(start, start_size, file->size())) {
      return 1;
    }
    HeapPtr<char> missing(file->next_volume_name());
    if (!missing) return fail("out of memory while reading archive");
    return fail_format("volume %s is missing", missing.get());
  }
  // 7zz and bsdtar write an archive of nothing as the signature header
  // alone; packed data that no header describes is damage.
  if (place.size == 0) {
    if (place.offset == 0) return 0;
    return fail_format("malformed 7z header: no header after %llu bytes of packed data",
                       as_ull(place.offset));
  }
  HeapPtr<uint8_t> header(static_cast<uint8_t*>(malloc(place.size)));
  if (!header) {
    return fail_format("not enough memory for the %s header of %s", size_text(place.size).text,
                       file->path());
  }
  if (file->read_at(kSignatureHeaderSize + place.offset, header.get(), place.size) != 0) return 1;
  if (check_next_header_crc(start, header.get(), place.size) != 0) return 1;
  archive->decoded_header = header.release();
  archive->header_view = archive->decoded_header;
  archive->header_size = place.size;
  if (decode_header_if_encoded(archive, file, place.offset) != 0) return 1;
  HeaderCursor cursor{archive->header_view, archive->header_size, 0};
  return read_header_database(&cursor, place.offset, archive);
}

LoadedArchive& LoadedArchive::operator=(LoadedArchive&& other) {
  if (this == &other) return *this;
  free_loaded_archive(this);
  header_view = other.header_view;
  header_size = other.header_size;
  decoded_header = other.decoded_header;
  streams = other.streams;
  entries = other.entries;
  entry_count = other.entry_count;
  other.decoded_header = nullptr;
  other.streams = StreamsInfo{};
  other.entries = nullptr;
  other.entry_count = 0;
  free_loaded_archive(&other);
  return *this;
}

LoadedArchive::~LoadedArchive() { free_loaded_archive(this); }

void free_loaded_archive(LoadedArchive* archive) {
  free_entries(archive->entries, archive->entry_count);
  free_streams_info(&archive->streams);
  free(archive->decoded_header);
  archive->header_view = nullptr;
  archive->header_size = 0;
  archive->decoded_header = nullptr;
  archive->entries = nullptr;
  archive->entry_count = 0;
}

uint64_t count_file_entries(const LoadedArchive* archive) {
  if (archive->entries == nullptr) return 0;
  uint64_t count = 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (archive->entries[i].is_directory == 0) ++count;
  }
  return count;
}
