// Symbolic links, which the walk follows: only a dangling one is told apart.
#include <errno.h>
#include <sys/stat.h>

#include "platform/host/host_file.h"
#include "platform/host/host_paths.h"

// lstat looks at the link itself and stat follows it, so a link counts as dangling whenever its
// target cannot be reached, whatever the reason. A failed allocation also answers 0.
extern "C" BOOLEAN TarnelIsDanglingLink(const CHAR16* path) {
  char* host_path = host_path_from_utf16(path);
  if (host_path == nullptr) return 0;
  struct stat link;
  struct stat target;
  const bool dangling =
      lstat(host_path, &link) == 0 && S_ISLNK(link.st_mode) && stat(host_path, &target) != 0;
  free(host_path);
  return dangling ? 1 : 0;
}

extern "C" EFI_STATUS TarnelFileIdentity(SHELL_FILE_HANDLE file_handle, UINT64 identity[2]) {
  struct stat status;
  if (fstat(host_file_from(file_handle)->fd, &status) != 0) return host_status_from_errno(errno);
  // An inode number is unique only within one device, so both halves have to be compared.
  identity[0] = status.st_dev;
  identity[1] = status.st_ino;
  return EFI_SUCCESS;
}
