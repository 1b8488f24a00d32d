// Times and attributes of files through EFI_FILE_INFO: FAT keeps them, and
// has no Unix mode.
#include "platform/uefi/shell.h"

namespace {

// The bits a stamp may change; any other, such as EFI_FILE_DIRECTORY, keeps the value the file
// already has.
constexpr UINT64 kRestoredAttributes =
    EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

// FAT's date field counts years from 1980 in 7 bits.
EFI_TIME within_fat_years(EFI_TIME time) {
  if (time.Year < 1980) {
    time = EFI_TIME{};
    time.Year = 1980;
    time.Month = 1;
    time.Day = 1;
  } else if (time.Year > 2107) {
    time = EFI_TIME{};
    time.Year = 2107;
    time.Month = 12;
    time.Day = 31;
    time.Hour = 23;
    time.Minute = 59;
    // FAT stores seconds in steps of two, so 58 is the last it can hold.
    time.Second = 58;
  }
  // Set on every path, since both replacements above start from a zeroed EFI_TIME.
  time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return time;
}

}  // namespace

extern "C" {

// The mode is zeroed even though the call fails, so a caller that ignores the status still reads a
// defined value.
EFI_STATUS TarnelGetUnixMode(SHELL_FILE_HANDLE, UINT32* mode) {
  *mode = 0;
  return EFI_UNSUPPORTED;
}

EFI_STATUS TarnelSetFileStamp(const CHAR16* path, const TarnelFileStamp* stamp) {
  if (!stamp->set_time && !stamp->set_attributes) return EFI_SUCCESS;
  SHELL_FILE_HANDLE handle = nullptr;
  EFI_STATUS status =
      ShellOpenFileByName(path, &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR(status)) return status;
  // The whole record is read first and written back, so fields the stamp leaves alone, such as the
  // size, stay as they were.
  EFI_FILE_INFO* info = ShellGetFileInfo(handle);
  if (info == nullptr) {
    ShellCloseFile(&handle);
    return EFI_DEVICE_ERROR;
  }
  if (stamp->set_time) info->ModificationTime = within_fat_years(stamp->modified);
  if (stamp->set_attributes) {
    info->Attribute = (info->Attribute & ~kRestoredAttributes) |
                      (stamp->attributes & kRestoredAttributes);
  }
  status = ShellSetFileInfo(handle, info);
  FreePool(info);
  const EFI_STATUS closed = ShellCloseFile(&handle);
  return EFI_ERROR(status) ? status : closed;
}

}  // extern "C"
