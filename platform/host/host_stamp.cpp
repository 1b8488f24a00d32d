// Times and modes of files: stat in, utimensat and chmod out.
#include "platform/host/host_stamp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/host/host_file.h"
#include "platform/host/host_paths.h"

namespace {

constexpr UINT64 kReadOnly = 0x01;
constexpr UINT64 kArchive = 0x20;
// Set-uid and set-gid are never given back.
constexpr mode_t kRestoredMode = 01777;

// struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2. A time
// that gmtime_r cannot express gives an all-zero result.
EFI_TIME efi_time_of(const timespec& when) {
  struct tm parts {};
  EFI_TIME time{};
  if (gmtime_r(&when.tv_sec, &parts) == nullptr) return time;
  time.Year = static_cast<UINT16>(parts.tm_year + 1900);
  time.Month = static_cast<UINT8>(parts.tm_mon + 1);
  time.Day = static_cast<UINT8>(parts.tm_mday);
  time.Hour = static_cast<UINT8>(parts.tm_hour);
  time.Minute = static_cast<UINT8>(parts.tm_min);
  time.Second = static_cast<UINT8>(parts.tm_sec);
  time.Nanosecond = static_cast<UINT32>(when.tv_nsec);
  return time;  // TimeZone 0: UTC
}

// The inverse of efi_time_of: timegm reads the fields as UTC, so the local zone has no effect. The
// TimeZone field is not consulted.
timespec timespec_of(const EFI_TIME& time) {
  struct tm parts {};
  parts.tm_year = time.Year - 1900;
  parts.tm_mon = time.Month - 1;
  parts.tm_mday = time.Day;
  parts.tm_hour = time.Hour;
  parts.tm_min = time.Minute;
  parts.tm_sec = time.Second;
  return timespec{timegm(&parts), static_cast<long>(time.Nanosecond)};
}

// An explicit mode wins over attributes. Attributes can only take write permission away, and
// without the read-only bit the file's mode is left alone.
int set_mode(const char* path, const TarnelFileStamp* stamp) {
  // The mask also drops the file type bits: 0104755 becomes 0755.
  if (stamp->set_mode) return chmod(path, static_cast<mode_t>(stamp->mode) & kRestoredMode);
  if (!stamp->set_attributes || (stamp->attributes & kReadOnly) == 0) return 0;
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  // Clears write permission for everyone, so 0644 becomes 0444.
  return chmod(path, status.st_mode & kRestoredMode & ~static_cast<mode_t>(0222));
}

}  // namespace

void host_fill_stamp(const struct stat& status, EFI_FILE_INFO* info) {
  const bool directory = S_ISDIR(status.st_mode);
  info->Attribute = directory ? EFI_FILE_DIRECTORY : kArchive;
  // Only the owner's bit decides: 0464 is read-only although the group may write.
  if ((status.st_mode & S_IWUSR) == 0) info->Attribute |= kReadOnly;
  info->ModificationTime = efi_time_of(status.st_mtim);
}

extern "C" EFI_STATUS TarnelGetUnixMode(SHELL_FILE_HANDLE file_handle, UINT32* mode) {
  struct stat status;
  if (fstat(host_file_from(file_handle)->fd, &status) != 0) return host_status_from_errno(errno);
  *mode = status.st_mode;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS TarnelSetFileStamp(const CHAR16* path, const TarnelFileStamp* stamp) {
  char* host_path = host_path_from_utf16(path);
  if (host_path == nullptr) return host_status_from_errno(ENOMEM);
  // If the mode cannot be set, the time is not tried. Setting the mode first does no harm, since
  // explicit times need ownership of the file, not write permission.
  int result = set_mode(host_path, stamp);
  if (result == 0 && stamp->set_time) {
    // UTIME_OMIT leaves the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, timespec_of(stamp->modified)};
    result = utimensat(AT_FDCWD, host_path, times, 0);
  }
  const int error = errno;
  free(host_path);
  return result == 0 ? EFI_SUCCESS : host_status_from_errno(error);
}
