#include "fs/output_file.h"

#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

constexpr UINT64 kWriteMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// Only "not found" proves the name free: a file that is there but could not
// be tested (no memory, say) would be opened without being emptied and
// keep its old bytes past the new end.
int test_existence(CHAR16* name, bool* exists) {
  EFI_SHELL_FILE_INFO* list = nullptr;
  const EFI_STATUS status = ShellOpenFileMetaArg(name, EFI_FILE_MODE_READ, &list);
  *exists = !status_failed(status);
  if (*exists) ShellCloseFileMetaArg(&list);
  if (status_failed(status) && status != EFI_NOT_FOUND)
    return fail("cannot replace existing output file");
  return 0;
}

// Opening with create does not empty a file, so an existing one goes first.
int remove_existing(const CHAR16* name) {
  ShellFile file;
  if (!status_failed(ShellOpenFileByName(name, file.out(), kWriteMode, 0))) {
    const EFI_STATUS status = ShellDeleteFile(file.out());
    file.forget();
    if (!status_failed(status)) return 0;
  }
  return fail("cannot replace existing output file");
}

}  // namespace

int write_output_file(const char* path, const void* data, uint64_t size) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  bool exists = false;
  if (test_existence(name.get(), &exists) != 0) return 1;
  if (exists && remove_existing(name.get()) != 0) return 1;

  ShellFile file;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), file.out(), kWriteMode, 0);
  if (status_failed(status))
    return fail_format("ShellOpenFileByName(%s, write) failed: 0x%llx", path,
                       static_cast<unsigned long long>(status));
  UINTN written = size;
  const EFI_STATUS write_status = ShellWriteFile(file.get(), &written, const_cast<void*>(data));
  if (status_failed(write_status) || written != size) return fail("ShellWriteFile failed");
  if (status_failed(file.close())) return fail("ShellCloseFile failed after write");
  return 0;
}
