#include "read/archive_image.h"

#include "format/limits.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

unsigned long long code(EFI_STATUS status) { return static_cast<unsigned long long>(status); }

int open_for_reading(const char* path, ShellFile* file) {
  PoolPtr<CHAR16> wide(utf8_path_to_utf16(path));
  if (!wide) return 1;
  const EFI_STATUS status = ShellOpenFileByName(wide.get(), file->out(), EFI_FILE_MODE_READ, 0);
  wide.reset();
  if (!status_failed(status)) return 0;
  return fail_format("cannot open archive %s: %s (0x%llx)", path, status_words(status),
                     code(status));
}

int file_size_of(const char* path, ShellFile* file, uint64_t* out_size) {
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(file->get()));
  if (!info) return fail_format("cannot determine the size of archive %s", path);
  if ((info->Attribute & EFI_FILE_DIRECTORY) != 0)
    return fail_format("archive path is a directory: %s", path);
  *out_size = info->FileSize;
  return 0;
}

}  // namespace

int read_archive_image(const char* path, uint8_t** out_image, uint64_t* out_size) {
  *out_image = nullptr;
  *out_size = 0;
  ShellFile file;
  if (open_for_reading(path, &file) != 0) return 1;
  uint64_t size = 0;
  if (file_size_of(path, &file, &size) != 0) return 1;
  if (size > kMaxArchiveFileSize) return fail("archive exceeds supported size limit");
  HeapPtr<uint8_t> image(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (!image) return fail("out of memory while reading archive");
  UINTN count = size;
  const EFI_STATUS status = ShellReadFile(file.get(), &count, image.get());
  (void)file.close();
  if (status_failed(status))
    return fail_format("cannot read archive %s: %s (0x%llx)", path, status_words(status),
                       code(status));
  if (count != size)
    return fail_format("cannot read archive %s: %llu of %llu bytes read", path,
                       static_cast<unsigned long long>(count),
                       static_cast<unsigned long long>(size));
  *out_image = image.release();
  *out_size = size;
  return 0;
}
