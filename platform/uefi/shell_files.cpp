// The Shell library's file services over EFI_SHELL_PROTOCOL.
#include "platform/uefi/file_services.h"
#include "platform/uefi/shell.h"

namespace {

// Attributes only mean something for a file being created.
EFI_STATUS apply_attributes(SHELL_FILE_HANDLE handle, UINT64 attributes) {
  EFI_FILE_INFO* info = tarnel_files.GetFileInfo(handle);
  if (info == nullptr) return EFI_DEVICE_ERROR;
  info->Attribute = attributes;
  const EFI_STATUS status = tarnel_files.SetFileInfo(handle, info);
  FreePool(info);
  return status;
}

}  // namespace

extern "C" {

EFI_STATUS ShellOpenFileByName(const CHAR16* file_name, SHELL_FILE_HANDLE* file_handle,
                               UINT64 open_mode, UINT64 attributes) {
  if (file_handle == nullptr) return EFI_INVALID_PARAMETER;
  ShellName name(file_name);
  if (EFI_ERROR(name.status())) return name.status();
  EFI_STATUS status = tarnel_files.OpenFileByName(name.get(), file_handle, open_mode);
  // Callers close what they hold: a failed open leaves nothing to close.
  if (EFI_ERROR(status)) *file_handle = nullptr;
  if (EFI_ERROR(status) || attributes == 0 || (open_mode & EFI_FILE_MODE_CREATE) == 0) {
    return status;
  }
  status = apply_attributes(*file_handle, attributes);
  if (EFI_ERROR(status)) {
    tarnel_files.CloseFile(*file_handle);
    *file_handle = nullptr;
  }
  return status;
}

// No wildcard expansion: only the literal name is tested, so that a file
// named "*" does not match its neighbours. The list handed back holds no
// open handle; it only proves the name exists.
EFI_STATUS ShellOpenFileMetaArg(CHAR16* arg, UINT64 open_mode, EFI_SHELL_FILE_INFO** list_head) {
  if (arg == nullptr || list_head == nullptr) return EFI_INVALID_PARAMETER;
  SHELL_FILE_HANDLE handle = nullptr;
  const EFI_STATUS status = ShellOpenFileByName(arg, &handle, open_mode, 0);
  if (EFI_ERROR(status)) return status;
  tarnel_files.CloseFile(handle);
  auto* entry = static_cast<EFI_SHELL_FILE_INFO*>(AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO)));
  if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
  entry->Link.Flink = &entry->Link;
  entry->Link.Blink = &entry->Link;
  entry->Status = EFI_SUCCESS;
  *list_head = entry;
  return EFI_SUCCESS;
}

EFI_STATUS ShellCloseFileMetaArg(EFI_SHELL_FILE_INFO** list_head) {
  if (list_head == nullptr || *list_head == nullptr) return EFI_INVALID_PARAMETER;
  FreePool(*list_head);
  *list_head = nullptr;
  return EFI_SUCCESS;
}

// The Shell allocates the record from the pool; the caller frees it.
EFI_FILE_INFO* ShellGetFileInfo(SHELL_FILE_HANDLE file_handle) {
  if (file_handle == nullptr) return nullptr;
  return tarnel_files.GetFileInfo(file_handle);
}

EFI_STATUS ShellReadFile(SHELL_FILE_HANDLE file_handle, UINTN* read_size, void* buffer) {
  if (file_handle == nullptr || read_size == nullptr) return EFI_INVALID_PARAMETER;
  return tarnel_files.ReadFile(file_handle, read_size, buffer);
}

EFI_STATUS ShellWriteFile(SHELL_FILE_HANDLE file_handle, UINTN* buffer_size, void* buffer) {
  if (file_handle == nullptr || buffer_size == nullptr) return EFI_INVALID_PARAMETER;
  return tarnel_files.WriteFile(file_handle, buffer_size, buffer);
}

EFI_STATUS ShellSetFilePosition(SHELL_FILE_HANDLE file_handle, UINT64 position) {
  if (file_handle == nullptr) return EFI_INVALID_PARAMETER;
  return tarnel_files.SetFilePosition(file_handle, position);
}

EFI_STATUS ShellCloseFile(SHELL_FILE_HANDLE* file_handle) {
  if (file_handle == nullptr || *file_handle == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = tarnel_files.CloseFile(*file_handle);
  *file_handle = nullptr;
  return status;
}

// The Shell closes the handle whether or not the delete succeeds.
EFI_STATUS ShellDeleteFile(SHELL_FILE_HANDLE* file_handle) {
  if (file_handle == nullptr || *file_handle == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = tarnel_files.DeleteFile(*file_handle);
  *file_handle = nullptr;
  return status;
}

EFI_STATUS ShellFlushFile(SHELL_FILE_HANDLE file_handle) {
  if (file_handle == nullptr) return EFI_INVALID_PARAMETER;
  return tarnel_files.FlushFile(file_handle);
}

// The FAT driver writes its cache through on the flush itself.
void TarnelBeginFlush(SHELL_FILE_HANDLE) {}

UINTN TarnelOpenFileRoom(void) { return ~UINTN{0}; }

EFI_STATUS TarnelFlushFiles(SHELL_FILE_HANDLE* handles, UINTN count, UINTN* failed) {
  for (UINTN i = 0; i < count; ++i) {
    if (handles[i] == nullptr) continue;
    const EFI_STATUS status = ShellFlushFile(handles[i]);
    if (status_failed(status)) {
      *failed = i;
      return status;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN TarnelVolumesAreFat(void) { return 1; }

BOOLEAN TarnelListingsFollowCreation(void) { return 1; }

EFI_STATUS ShellSetFileInfo(SHELL_FILE_HANDLE file_handle, EFI_FILE_INFO* file_info) {
  if (file_handle == nullptr || file_info == nullptr) return EFI_INVALID_PARAMETER;
  return tarnel_files.SetFileInfo(file_handle, file_info);
}

}  // extern "C"
