/*
 * Opens the path for reading and turns the outcome into present, absent or an error.
 */
#include "fs/path_probe.h"

#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

int path_exists(const char* path, bool* exists) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  ShellFile probe;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), probe.out(), EFI_FILE_MODE_READ, 0);
  *exists = !status_failed(status);
  // Only a not-found status proves absence; another failure, such as access denied, stays an
  // error.
  if (status == EFI_NOT_FOUND || !status_failed(status)) return 0;
  return fail_status(status, "cannot look at %s", path);
}
