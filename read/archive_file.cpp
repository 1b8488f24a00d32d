#include "read/archive_file.h"

#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"

namespace {

unsigned long long as_ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// The Shell reads at most this much in one call: FAT drivers take large
// reads, but a smaller piece keeps one call's pool use small.
constexpr uint64_t kMaxReadPiece = 0x1000000;

}  // namespace

ArchiveFile::~ArchiveFile() { free(path_); }

int ArchiveFile::open(const char* path) {
  (void)file_.close();
  free(path_);
  path_ = nullptr;
  size_ = 0;
  position_ = 0;
  const size_t length = strlen(path);
  path_ = static_cast<char*>(malloc(length + 1));
  if (path_ == nullptr) return fail("out of memory while reading archive");
  memcpy(path_, path, length + 1);
  PoolPtr<CHAR16> wide(utf8_path_to_utf16(path));
  if (!wide) return 1;
  const EFI_STATUS status = ShellOpenFileByName(wide.get(), file_.out(), EFI_FILE_MODE_READ, 0);
  wide.reset();
  if (status_failed(status)) {
    return fail_format("cannot open archive %s: %s", path, status_text(status));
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
  if (offset != position_) {
    const EFI_STATUS status = ShellSetFilePosition(file_.get(), offset);
    if (status_failed(status)) {
      return fail_format("cannot move to offset %llu in archive %s: %s", as_ull(offset),
                         path(), status_text(status));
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
      return fail_format("cannot read archive %s: %s", path(), status_text(status));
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
