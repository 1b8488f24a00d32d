// The Shell protocol's file functions over EFI_SIMPLE_FILE_SYSTEM_PROTOCOL
// and EFI_FILE_PROTOCOL, for when no Shell started Tarnel. A handle is the
// file's EFI_FILE_PROTOCOL; names arrive with '\' separators (ShellName).
#include "platform/uefi/file_services.h"
#include "platform/uefi/path_identity.h"
#include "platform/uefi/volumes.h"

namespace {

EFI_FILE_PROTOCOL* file_of(SHELL_FILE_HANDLE handle) {
  return static_cast<EFI_FILE_PROTOCOL*>(handle);
}

// The volume a name lies on (its own, or the one Tarnel was loaded from)
// and the rest of it, which the file system reads from the volume's root.
const Volume* volume_of(const CHAR16* name, const CHAR16** rest) {
  const size_t mapping = mapping_length(reinterpret_cast<const uint16_t*>(name));
  *rest = name + mapping;
  // The root itself for a name that is only a volume.
  static const CHAR16 kRoot[] = {u'\\', 0};
  if (**rest == 0) *rest = kRoot;
  return mapping == 0 ? boot_volume() : volume_named(name, mapping);
}

EFI_STATUS open_on_volume(const CHAR16* name, SHELL_FILE_HANDLE* handle, UINT64 mode,
                          UINT64 attributes) {
  if (name == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  *handle = nullptr;
  const CHAR16* rest = nullptr;
  const Volume* volume = volume_of(name, &rest);
  if (volume == nullptr) return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL* file = nullptr;
  const EFI_STATUS status =
      volume->root->Open(volume->root, &file, const_cast<CHAR16*>(rest), mode, attributes);
  if (!EFI_ERROR(status)) *handle = file;
  return status;
}

EFI_STATUS EFIAPI open_file_by_name(const CHAR16* name, SHELL_FILE_HANDLE* handle, UINT64 mode) {
  return open_on_volume(name, handle, mode, 0);
}

EFI_STATUS EFIAPI create_file(const CHAR16* name, UINT64 attributes, SHELL_FILE_HANDLE* handle) {
  return open_on_volume(
      name, handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, attributes);
}

// A pool record the caller frees, as the Shell hands it out.
EFI_FILE_INFO* EFIAPI get_file_info(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  UINTN size = 0;
  if (file->GetInfo(file, &GenericFileInfo, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto* info = static_cast<EFI_FILE_INFO*>(AllocatePool(size));
  if (info == nullptr) return nullptr;
  if (EFI_ERROR(file->GetInfo(file, &GenericFileInfo, &size, info))) {
    FreePool(info);
    return nullptr;
  }
  return info;
}

EFI_STATUS EFIAPI set_file_info(SHELL_FILE_HANDLE handle, const EFI_FILE_INFO* info) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->SetInfo(file, &GenericFileInfo, info->Size, const_cast<EFI_FILE_INFO*>(info));
}

EFI_STATUS EFIAPI read_file(SHELL_FILE_HANDLE handle, UINTN* size, void* buffer) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->Read(file, size, buffer);
}

EFI_STATUS EFIAPI write_file(SHELL_FILE_HANDLE handle, UINTN* size, void* buffer) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->Write(file, size, buffer);
}

EFI_STATUS EFIAPI set_file_position(SHELL_FILE_HANDLE handle, UINT64 position) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->SetPosition(file, position);
}

EFI_STATUS EFIAPI flush_file(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->Flush(file);
}

EFI_STATUS EFIAPI close_file(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->Close(file);
}

// Closes the handle whether or not the file goes.
EFI_STATUS EFIAPI delete_file(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = file_of(handle);
  return file->Delete(file);
}

size_t length_of(const CHAR16* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

const EFI_DEVICE_PATH_PROTOCOL* EFIAPI device_path_from_map(const CHAR16* mapping) {
  const Volume* volume = volume_named(mapping, length_of(mapping));
  return volume != nullptr ? volume->device_path : nullptr;
}

// Each volume's current directory is its root.
const CHAR16* EFIAPI current_directory(const CHAR16* mapping) {
  const Volume* volume =
      mapping == nullptr ? boot_volume() : volume_named(mapping, length_of(mapping));
  return volume != nullptr ? volume->root_name : nullptr;
}

}  // namespace

void use_volume_files() {
  tarnel_files = FileServices{.OpenFileByName = open_file_by_name,
                              .CreateFile = create_file,
                              .GetFileInfo = get_file_info,
                              .SetFileInfo = set_file_info,
                              .ReadFile = read_file,
                              .WriteFile = write_file,
                              .SetFilePosition = set_file_position,
                              .FlushFile = flush_file,
                              .CloseFile = close_file,
                              .DeleteFile = delete_file,
                              .GetDevicePathFromMap = device_path_from_map,
                              .GetCurDir = current_directory};
}
