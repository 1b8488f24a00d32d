#include "read/archive_file.h"

#include <utility>

#include "base/printf_values.h"
#include "fs/utf8_path.h"
#include "ground/copy_text.h"
#include "ground/last_error.h"
#include "ground/status_words.h"

namespace {

// The Shell reads at most this much in one call: FAT drivers take large
// reads, but a smaller piece keeps one call's pool use small.
constexpr uint64_t kMaxReadPiece = 0x1000000;

}  // namespace

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) {
  file_ = std::move(other.file_);
  path_ = std::move(other.path_);
  memory_ = other.memory_;
  size_ = other.size_;
  position_ = other.position_;
  other.memory_ = nullptr;
  other.size_ = 0;
  other.position_ = 0;
  return *this;
}

int ArchiveFile::take_path(const char* path) {
  *this = ArchiveFile();
  path_ = copy_text(path);
  return path_ ? 0 : fail("out of memory while reading archive");
}

int ArchiveFile::open_memory(const uint8_t* data, uint64_t size, const char* name) {
  if (take_path(name) != 0) return 1;
  memory_ = data;
  size_ = size;
  return 0;
}

int ArchiveFile::open(const char* path) {
  if (take_path(path) != 0) return 1;
  PoolPtr<CHAR16> wide = utf8_path_to_utf16(path);
  if (!wide) return 1;
  const EFI_STATUS status = ShellOpenFileByName(wide.get(), file_.out(), EFI_FILE_MODE_READ, 0);
  wide.reset();
  if (status_failed(status)) {
    return fail_status(status, "cannot open archive %s", path);
  }
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(file_.get()));
  if (!info) return fail_format("cannot determine the size of archive %s", path);
  if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    return fail_format("archive path is a directory: %s", path);
  }
  size_ = info->FileSize;
  return 0;
}

int ArchiveFile::read_at(uint64_t offset, uint8_t* buffer, uint64_t count) {
  if (offset > size_ || count > size_ - offset) {
    return fail_format("archive %s is too short: %llu bytes at offset %llu pass its end (%llu)",
                       path(), as_ull(count), as_ull(offset), as_ull(size_));
  }
  if (memory_ != nullptr) {
    memcpy(buffer, memory_ + offset, count);
    return 0;
  }
  if (offset != position_) {
    const EFI_STATUS status = ShellSetFilePosition(file_.get(), offset);
    if (status_failed(status)) {
      return fail_status(status, "cannot move to offset %llu in archive %s", as_ull(offset),
                         path());
    }
    position_ = offset;
  }
  const uint64_t wanted_total = count;
  uint64_t done = 0;
  while (count > 0) {
    UINTN piece = count < kMaxReadPiece ? count : kMaxReadPiece;
    const UINTN wanted = piece;
    const EFI_STATUS status = ShellReadFile(file_.get(), &piece, buffer);
    position_ += piece;
    if (status_failed(status)) {
      return fail_status(status, "cannot read archive %s", path());
    }
    done += piece;
    if (piece != wanted) {
      return fail_format("cannot read archive %s: %llu of %llu bytes read", path(), as_ull(done),
                         as_ull(wanted_total));
    }
    buffer += piece;
    count -= piece;
  }
  return 0;
}
