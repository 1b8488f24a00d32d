// The Shell file services over POSIX: the same meanings, Linux underneath.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_file.h"
#include "platform/host/host_paths.h"

namespace {

const char* last_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void host_free_children(HostFile* file) {
  for (size_t i = 0; i < file->child_count; ++i) free(file->children[i]);
  free(file->children);
  file->children = nullptr;
  file->child_count = 0;
  file->next_child = 0;
}

HostFile* host_file_from(SHELL_FILE_HANDLE handle) { return static_cast<HostFile*>(handle); }

EFI_STATUS host_open(char* path, int flags, SHELL_FILE_HANDLE* out) {
  *out = nullptr;  // a failed open leaves nothing to close
  const int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    free(path);
    return host_status_from_errno(error);
  }
  auto* file = static_cast<HostFile*>(calloc(1, sizeof(HostFile)));
  if (file == nullptr) {
    close(fd);
    free(path);
    return host_status_from_errno(ENOMEM);
  }
  file->fd = fd;
  file->path = path;
  *out = file;
  return EFI_SUCCESS;
}

EFI_STATUS host_close(HostFile* file) {
  host_free_children(file);
  const int result = close(file->fd);
  const int error = errno;
  free(file->path);
  free(file);
  return result == 0 ? EFI_SUCCESS : host_status_from_errno(error);
}

extern "C" EFI_STATUS ShellOpenFileByName(const CHAR16* file_name, SHELL_FILE_HANDLE* file_handle,
                                          UINT64 open_mode, UINT64) {
  char* path = host_path_from_utf16(file_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  int flags = O_RDONLY;
  if ((open_mode & EFI_FILE_MODE_WRITE) != 0) flags = O_RDWR;
  if ((open_mode & EFI_FILE_MODE_CREATE) != 0) flags |= O_CREAT;
  return host_open(path, flags, file_handle);
}

extern "C" EFI_STATUS ShellOpenFileMetaArg(CHAR16* arg, UINT64, EFI_SHELL_FILE_INFO** list_head) {
  char* path = host_path_from_utf16(arg);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  struct stat info;
  const int result = lstat(path, &info);
  const int error = errno;
  free(path);
  if (result != 0) return host_status_from_errno(error);
  // The list itself is never looked into: a token stands for it.
  *list_head = static_cast<EFI_SHELL_FILE_INFO*>(AllocatePool(1));
  return *list_head != nullptr ? EFI_SUCCESS : host_status_from_errno(ENOMEM);
}

extern "C" EFI_STATUS ShellCloseFileMetaArg(EFI_SHELL_FILE_INFO** list_head) {
  if (*list_head != nullptr) FreePool(*list_head);
  *list_head = nullptr;
  return EFI_SUCCESS;
}

extern "C" EFI_FILE_INFO* ShellGetFileInfo(SHELL_FILE_HANDLE file_handle) {
  HostFile* file = host_file_from(file_handle);
  struct stat status;
  if (fstat(file->fd, &status) != 0) return nullptr;
  CHAR16 name[512];
  const size_t units = host_name_to_utf16(last_component(file->path), name, 512);
  if (units == 0) return nullptr;
  const UINTN size = offsetof(EFI_FILE_INFO, FileName) + units * sizeof(CHAR16);
  auto* info = static_cast<EFI_FILE_INFO*>(AllocatePool(size));
  if (info == nullptr) return nullptr;
  memset(info, 0, size);
  info->Size = size;
  info->FileSize = S_ISDIR(status.st_mode) ? 0 : static_cast<UINT64>(status.st_size);
  info->PhysicalSize = static_cast<UINT64>(status.st_blocks) * 512;
  info->Attribute = S_ISDIR(status.st_mode) ? EFI_FILE_DIRECTORY : 0;
  memcpy(info->FileName, name, units * sizeof(CHAR16));
  return info;
}

extern "C" EFI_STATUS ShellReadFile(SHELL_FILE_HANDLE file_handle, UINTN* read_size, void* buffer) {
  HostFile* file = host_file_from(file_handle);
  UINTN done = 0;
  while (done < *read_size) {
    const ssize_t got = read(file->fd, static_cast<char*>(buffer) + done, *read_size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *read_size = done;
      return host_status_from_errno(errno);
    }
    if (got == 0) break;
    done += static_cast<UINTN>(got);
  }
  *read_size = done;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS ShellWriteFile(SHELL_FILE_HANDLE file_handle, UINTN* buffer_size,
                                     void* buffer) {
  HostFile* file = host_file_from(file_handle);
  UINTN done = 0;
  while (done < *buffer_size) {
    const ssize_t put =
        write(file->fd, static_cast<const char*>(buffer) + done, *buffer_size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *buffer_size = done;
      return host_status_from_errno(put < 0 ? errno : ENOSPC);
    }
    done += static_cast<UINTN>(put);
  }
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS ShellCloseFile(SHELL_FILE_HANDLE* file_handle) {
  HostFile* file = host_file_from(*file_handle);
  *file_handle = nullptr;
  if (file == nullptr) return EFI_SUCCESS;
  return host_close(file);
}

extern "C" EFI_STATUS ShellDeleteFile(SHELL_FILE_HANDLE* file_handle) {
  HostFile* file = host_file_from(*file_handle);
  *file_handle = nullptr;
  struct stat status;
  const bool directory = fstat(file->fd, &status) == 0 && S_ISDIR(status.st_mode);
  const int result = directory ? rmdir(file->path) : unlink(file->path);
  const int error = errno;
  (void)host_close(file);
  return result == 0 ? EFI_SUCCESS : host_status_from_errno(error);
}

extern "C" EFI_STATUS ShellIsDirectory(const CHAR16* dir_name) {
  char* path = host_path_from_utf16(dir_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  struct stat status;
  const bool directory = stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  free(path);
  return directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

extern "C" EFI_STATUS ShellCreateDirectory(const CHAR16* directory_name,
                                           SHELL_FILE_HANDLE* file_handle) {
  char* path = host_path_from_utf16(directory_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  if (mkdir(path, 0755) != 0 && errno != EEXIST) {
    const int error = errno;
    free(path);
    return host_status_from_errno(error);
  }
  return host_open(path, O_RDONLY | O_DIRECTORY, file_handle);
}
