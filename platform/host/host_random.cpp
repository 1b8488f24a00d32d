// The host's random source for salts and IVs: the kernel's, never a
// pseudo-random generator of our own.
#include <errno.h>
#include <sys/random.h>

#include "platform/platform.h"

extern "C" EFI_STATUS TarnelRandomBytes(void* buffer, UINTN size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (UINTN done = 0; done < size;) {
    const ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return EFI_UNSUPPORTED;
    done += static_cast<UINTN>(got);
  }
  return EFI_SUCCESS;
}
