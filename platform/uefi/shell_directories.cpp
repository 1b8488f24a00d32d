// The Shell library's directory services over EFI_SHELL_PROTOCOL.
#include "platform/uefi/file_services.h"
#include "platform/uefi/shell.h"

namespace {

// "fs0:" names a volume, not a file the Shell can open and ask about.
bool is_volume_name(const CHAR16* name) {
  size_t length = 0;
  while (name[length] != 0) {
    if (name[length] == u'\\') return false;
    ++length;
  }
  return length > 1 && name[length - 1] == u':';
}

// EFI_SUCCESS for a directory, EFI_NOT_FOUND for anything else.
EFI_STATUS handle_is_directory(SHELL_FILE_HANDLE handle) {
  EFI_FILE_INFO* info = tarnel_files.GetFileInfo(handle);
  if (info == nullptr) return EFI_NOT_FOUND;
  const bool directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  FreePool(info);
  return directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// One directory record into a buffer of kFindFileRecordSize bytes; a size
// of 0 back means no child is left.
EFI_STATUS read_record(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO* buffer, UINTN* ret_size) {
  *ret_size = kFindFileRecordSize;
  return tarnel_files.ReadFile(dir_handle, ret_size, buffer);
}

}  // namespace

extern "C" {

EFI_STATUS ShellIsDirectory(const CHAR16* dir_name) {
  ShellName name(dir_name);
  if (EFI_ERROR(name.status())) return name.status();
  if (is_volume_name(name.get())) {
    return tarnel_files.GetDevicePathFromMap(name.get()) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  SHELL_FILE_HANDLE handle = nullptr;
  const EFI_STATUS status = tarnel_files.OpenFileByName(name.get(), &handle, EFI_FILE_MODE_READ);
  if (EFI_ERROR(status)) return status;
  const EFI_STATUS result = handle_is_directory(handle);
  tarnel_files.CloseFile(handle);
  return result;
}

// One level only: the parent must exist. An existing directory is opened.
EFI_STATUS ShellCreateDirectory(const CHAR16* directory_name, SHELL_FILE_HANDLE* file_handle) {
  if (file_handle == nullptr) return EFI_INVALID_PARAMETER;
  ShellName name(directory_name);
  if (EFI_ERROR(name.status())) return name.status();
  return tarnel_files.CreateFile(name.get(), EFI_FILE_DIRECTORY, file_handle);
}

EFI_STATUS ShellFindFirstFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO** buffer) {
  if (dir_handle == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  // A file's bytes read as directory records would be garbage.
  if (EFI_ERROR(handle_is_directory(dir_handle))) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = tarnel_files.SetFilePosition(dir_handle, 0);
  if (EFI_ERROR(status)) return status;
  auto* record = static_cast<EFI_FILE_INFO*>(AllocateZeroPool(kFindFileRecordSize));
  if (record == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN size = 0;
  status = read_record(dir_handle, record, &size);
  if (EFI_ERROR(status) || size == 0) {
    FreePool(record);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  *buffer = record;
  return EFI_SUCCESS;
}

// On an error the buffer stays the caller's to free; when no child is left
// it is freed here and *no_file says so.
EFI_STATUS ShellFindNextFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO* buffer,
                             BOOLEAN* no_file) {
  if (dir_handle == nullptr || buffer == nullptr || no_file == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN size = 0;
  const EFI_STATUS status = read_record(dir_handle, buffer, &size);
  if (EFI_ERROR(status)) return status;
  *no_file = size == 0;
  if (size == 0) FreePool(buffer);
  return EFI_SUCCESS;
}

}  // extern "C"
