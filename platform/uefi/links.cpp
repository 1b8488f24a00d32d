// FAT has no symbolic links.
#include "platform/uefi/shell.h"

extern "C" {

BOOLEAN TarnelIsDanglingLink(const CHAR16*) { return FALSE; }

EFI_STATUS TarnelFileIdentity(SHELL_FILE_HANDLE, UINT64 identity[2]) {
  identity[0] = identity[1] = 0;
  return EFI_UNSUPPORTED;
}

}  // extern "C"
