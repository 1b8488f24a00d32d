/*
 * Feeds the files of a set to the encoder as one continuous stream, through the Read callback.
 * Each read_input call opens the next non-empty file if none is in progress, hands out one piece
 * of it, and closes it once its walked size has been read. A non-null path marks a file in
 * progress, whose entry is next_entry - 1. The entries' CRCs are filled in along the way.
 */
#include "create/input_stream.h"

#include "codec/crc32.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"

namespace {

// The walked sizes have already fixed the offsets and the total, so a file that shrinks or grows
// ends the read with an error.
SRes changed(const InputStream* stream) {
  set_error_format("input file changed while reading: %s", stream->path);
  return SZ_ERROR_READ;
}

// Opens the next non-empty file; empty ones get the CRC of nothing on the way.
// Leaves path null when no file is left.
SRes open_next(InputStream* stream) {
  InputSet* set = stream->set;
  while (stream->next_entry < set->entry_count) {
    // Advanced before the open, since finish_file finds the current entry at next_entry - 1.
    const uint64_t index = stream->next_entry++;
    ArchiveEntry* entry = &set->entries[index];
    if (entry->is_directory != 0) continue;
    entry->crc = 0;
    // Empty files are passed over here because a piece of 0 bytes would tell the encoder that the
    // input has ended.
    if (entry->size == 0) continue;
    const char* path = set->native_paths[index];
    PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
    if (!name) return SZ_ERROR_READ;
    const EFI_STATUS status =
        ShellOpenFileByName(name.get(), stream->file.out(), EFI_FILE_MODE_READ, 0);
    if (status_failed(status)) {
      set_error_format("cannot open %s: %s", path, status_text(status));
      return SZ_ERROR_READ;
    }
    stream->path = path;
    stream->remaining = entry->size;
    stream->crc = 0;
    return SZ_OK;
  }
  return SZ_OK;
}

SRes read_piece(InputStream* stream, void* buffer, UINTN* size) {
  const EFI_STATUS status = ShellReadFile(stream->file.get(), size, buffer);
  if (status_failed(status)) {
    set_error_format("cannot read %s: %s", stream->path, status_text(status));
    return SZ_ERROR_READ;
  }
  return SZ_OK;
}

// The whole walked size has been read: one more byte means the file grew.
SRes finish_file(InputStream* stream) {
  uint8_t extra = 0;
  UINTN size = 1;
  if (const SRes result = read_piece(stream, &extra, &size); result != SZ_OK) return result;
  if (size != 0) return changed(stream);
  (void)stream->file.close();  // only read: nothing on the volume depends on it
  stream->set->entries[stream->next_entry - 1].crc = stream->crc;
  stream->path = nullptr;
  return SZ_OK;
}

SRes read_input(void* object, void* buffer, size_t* size) {
  auto* stream = static_cast<InputStream*>(object);
  const size_t room = *size;
  *size = 0;
  if (room == 0) return SZ_OK;
  if (stream->path == nullptr) {
    if (const SRes result = open_next(stream); result != SZ_OK) return result;
    if (stream->path == nullptr) return SZ_OK;  // the end of the input
  }
  // A piece never crosses into the next file: with 10 bytes remaining and room for 4, the calls
  // return 4, 4 and 2. Fewer bytes than there is room for is allowed by the callback; only 0 means
  // the end.
  UINTN piece = stream->remaining < room ? stream->remaining : room;
  const UINTN asked = piece;
  if (const SRes result = read_piece(stream, buffer, &piece); result != SZ_OK) return result;
  if (piece != asked) return changed(stream);
  stream->crc = crc32_update(stream->crc, buffer, piece);
  stream->remaining -= piece;
  // Done in the same call as the last bytes, so the CRC is stored without waiting for another
  // read.
  if (stream->remaining == 0) {
    if (const SRes result = finish_file(stream); result != SZ_OK) return result;
  }
  *size = piece;
  return SZ_OK;
}

}  // namespace

// The set is borrowed and written to, so it must outlive the reading.
void input_stream_begin(InputStream* stream, InputSet* set) {
  stream->reader.Read = read_input;
  stream->set = set;
  stream->next_entry = 0;
  stream->path = nullptr;
  stream->remaining = 0;
  stream->crc = 0;
}

// Directories or empty files at the end are passed over only by one more read, the one that
// returns 0 bytes.
bool input_stream_done(const InputStream& stream) {
  return stream.path == nullptr && stream.next_entry == stream.set->entry_count;
}
