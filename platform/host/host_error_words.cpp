// The C library's words for the errno behind a status, so that messages on
// Linux read as Linux's do.
#include <errno.h>
#include <string.h>

#include "platform/host/host_paths.h"

namespace {

// The last errno turned into a status, and that status.
int last_error = 0;
EFI_STATUS last_status = EFI_SUCCESS;

// A status no errno stood behind (the layer's own, or an injected fault):
// the errno that stands for it.
int errno_for(EFI_STATUS status) {
  switch (status) {
    case EFI_NOT_FOUND: return ENOENT;
    case EFI_ACCESS_DENIED: return EACCES;
    case EFI_WRITE_PROTECTED: return EROFS;
    case EFI_VOLUME_FULL: return ENOSPC;
    case EFI_INVALID_PARAMETER: return EINVAL;
    case EFI_UNSUPPORTED: return ENOTSUP;
    case EFI_BUFFER_TOO_SMALL: return ENAMETOOLONG;
    case 0x8000000000000009ULL: return ENOMEM;  // out of resources
    default: return EIO;
  }
}

}  // namespace

void host_remember_errno(int error, EFI_STATUS status) {
  last_error = error;
  last_status = status;
}

extern "C" const char* TarnelErrorWords(EFI_STATUS status) {
  return strerror(status == last_status && last_error != 0 ? last_error : errno_for(status));
}
