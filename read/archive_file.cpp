/*
 * Presents an archive as one run of bytes, whether it lies in memory, in one file or in a set of
 * numbered volumes. open appends each volume with its start in the whole, and read_at checks the
 * range, finds the volume and leaves the reading to read_in_volume. current_ and position_ record
 * where the last read stopped, so consecutive reads need no seek. Both open calls first close
 * whatever was open before, through take_path.
 */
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

constexpr char kFirstVolumeSuffix[] = ".001";
constexpr size_t kVolumeNumberDigits = 3;

// A path that is only ".001" does not count, as it has no name before the suffix.
bool names_first_volume(const char* path) {
  const size_t length = strlen(path);
  const size_t suffix = sizeof(kFirstVolumeSuffix) - 1;
  return length > suffix && strcmp(path + length - suffix, kFirstVolumeSuffix) == 0;
}

// NAME.001's volume number (1-based) `number`: NAME.002, ..., NAME.1000.
char* volume_name(const char* first, uint64_t number) {
  // The stem keeps the dot: "a.001" gives "a.", and number 2 makes "a.002". The 21 spare
  // characters hold the 20 digits of the largest uint64_t and the NUL.
  const size_t stem = strlen(first) - kVolumeNumberDigits;
  const size_t capacity = stem + 21;
  char* name = static_cast<char*>(malloc(capacity));
  if (name == nullptr) return nullptr;
  memcpy(name, first, stem);
  snprintf(name + stem, capacity - stem, "%03llu", as_ull(number));
  return name;
}

}  // namespace

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) {
  if (this == &other) return *this;
  close();
  volumes_ = other.volumes_;
  volume_count_ = other.volume_count_;
  volume_capacity_ = other.volume_capacity_;
  memory_ = other.memory_;
  path_ = std::move(other.path_);
  size_ = other.size_;
  // Stays valid after the move, because the heap array it points into changes owner without being
  // copied.
  current_ = other.current_;
  position_ = other.position_;
  split_ = other.split_;
  password_ = other.password_;
  // The handles now belong to this object; without these two lines other.close() would close them
  // and free the array.
  other.volumes_ = nullptr;
  other.volume_count_ = 0;
  other.close();
  return *this;
}

// Can run repeatedly, since it leaves an empty object. password_ is not reset, so it outlasts the
// close that every open begins with.
void ArchiveFile::close() {
  for (uint64_t i = 0; i < volume_count_; ++i) (void)ShellCloseFile(&volumes_[i].handle);
  free(volumes_);
  volumes_ = nullptr;
  volume_count_ = 0;
  volume_capacity_ = 0;
  memory_ = nullptr;
  path_.reset();
  size_ = 0;
  current_ = nullptr;
  position_ = 0;
  split_ = false;
}

int ArchiveFile::take_path(const char* path) {
  close();
  path_ = copy_text(path);
  return path_ ? 0 : fail("out of memory while reading archive");
}

// Keeps the pointer without copying, so data must outlive the reads. The name serves error
// messages.
int ArchiveFile::open_memory(const uint8_t* data, uint64_t size, const char* name) {
  if (take_path(name) != 0) return 1;
  memory_ = data;
  size_ = size;
  return 0;
}

// Opens one more volume behind the others; a later volume that is not there
// ends the set (*ret_found false) instead of failing.
int ArchiveFile::add_volume(const char* path, bool may_be_missing, bool* ret_found) {
  *ret_found = false;
  // Capacity goes 4, 8, 16. realloc may move the array that current_ points into; open adds its
  // volumes before any read, while current_ is still null.
  if (volume_count_ == volume_capacity_) {
    const uint64_t capacity = volume_capacity_ == 0 ? 4 : volume_capacity_ * 2;
    void* grown = realloc(volumes_, capacity * sizeof(ArchiveVolume));
    if (grown == nullptr) return fail("out of memory while reading archive");
    volumes_ = static_cast<ArchiveVolume*>(grown);
    volume_capacity_ = capacity;
  }
  PoolPtr<CHAR16> wide(utf8_path_to_utf16(path));
  if (!wide) return 1;
  ShellFile file;
  const EFI_STATUS status = ShellOpenFileByName(wide.get(), file.out(), EFI_FILE_MODE_READ, 0);
  // Only a missing file ends the set; any other error fails, so that an unreadable volume is not
  // taken for the end.
  if (may_be_missing && status == EFI_NOT_FOUND) return 0;
  if (status_failed(status)) {
    return fail_status(status, "cannot open archive %s", path);
  }
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(file.get()));
  if (!info) return fail_format("cannot determine the size of archive %s", path);
  if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    return fail_format("archive path is a directory: %s", path);
  }
  ArchiveVolume* volume = &volumes_[volume_count_++];
  volume->handle = file.get();
  // close() now closes this handle, so ShellFile must let go of it.
  file.forget();
  // size_ is still the sum of the earlier volumes: sizes 100, 100 and 50 give starts 0, 100 and
  // 200, and 250 in all.
  volume->start = size_;
  volume->size = info->FileSize;
  size_ += volume->size;
  *ret_found = true;
  return 0;
}

int ArchiveFile::open(const char* path) {
  if (take_path(path) != 0) return 1;
  bool found = false;
  if (add_volume(path, false, &found) != 0) return 1;
  split_ = names_first_volume(path);
  if (!split_) return 0;
  // Stops at the first gap: with .003 missing, .004 is not looked for.
  for (uint64_t number = 2; found; ++number) {
    HeapPtr<char> name(volume_name(path, number));
    if (!name) return fail("out of memory while reading archive");
    if (add_volume(name.get(), true, &found) != 0) return 1;
  }
  return 0;
}

// For three open volumes this names NAME.004. The path must end in a three-digit number, and the
// caller frees the result.
char* ArchiveFile::next_volume_name() const { return volume_name(path(), volume_count_ + 1); }

int ArchiveFile::read_in_volume(ArchiveVolume* volume, uint64_t offset, uint8_t* buffer,
                                uint64_t count) {
  if (volume != current_ || offset != position_) {
    const EFI_STATUS status = ShellSetFilePosition(volume->handle, offset);
    if (status_failed(status)) {
      return fail_status(status, "cannot move to offset %llu in archive %s",
                         as_ull(volume->start + offset), path());
    }
    current_ = volume;
    position_ = offset;
  }
  const uint64_t wanted_total = count;
  uint64_t done = 0;
  while (count > 0) {
    UINTN piece = count < kMaxReadPiece ? count : kMaxReadPiece;
    // ShellReadFile replaces piece with the count it read, so the request is kept for comparison.
    const UINTN wanted = piece;
    const EFI_STATUS status = ShellReadFile(volume->handle, &piece, buffer);
    // Moved before the checks, so that after a short read position_ still matches the handle.
    position_ += piece;
    if (status_failed(status)) {
      return fail_status(status, "cannot read archive %s", path());
    }
    done += piece;
    // read_at has already checked the range against the file sizes, so a short read is an error
    // here, not a normal end.
    if (piece != wanted) {
      return fail_format("cannot read archive %s: %llu of %llu bytes read", path(), as_ull(done),
                         as_ull(wanted_total));
    }
    buffer += piece;
    count -= piece;
  }
  return 0;
}

int ArchiveFile::read_at(uint64_t offset, uint8_t* buffer, uint64_t count) {
  // Testing offset first keeps size_ - offset from wrapping, and no sum can overflow. With 250
  // bytes, 20 at offset 240 fail because only 10 remain.
  if (offset > size_ || count > size_ - offset) {
    return fail_format("archive %s is too short: %llu bytes at offset %llu pass its end (%llu)",
                       path(), as_ull(count), as_ull(offset), as_ull(size_));
  }
  if (memory_ != nullptr) {
    memcpy(buffer, memory_ + offset, count);
    return 0;
  }
  // Reads go forward: the search starts from the volume read last.
  uint64_t index = current_ != nullptr && current_->start <= offset
                       ? static_cast<uint64_t>(current_ - volumes_)
                       : 0;
  // With volumes of 100, 100 and 50 bytes, 100 bytes at 150 take 50 from the second and 50 from
  // the third. The range check ensures the search finds a volume, and empty ones are skipped. A
  // count of 0 must not enter: at offset size_ no volume would match.
  while (count > 0) {
    while (offset >= volumes_[index].start + volumes_[index].size) ++index;
    ArchiveVolume* volume = &volumes_[index];
    const uint64_t inside = offset - volume->start;
    const uint64_t piece = count < volume->size - inside ? count : volume->size - inside;
    if (read_in_volume(volume, inside, buffer, piece) != 0) return 1;
    offset += piece;
    buffer += piece;
    count -= piece;
  }
  return 0;
}
