#include "commands/entry_restore.h"

#include "format/format.h"
#include "fs/file_time.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

// False when the entry holds nothing to give back.
bool stamp_of(const ArchiveEntry& entry, TarnelFileStamp* stamp) {
  *stamp = TarnelFileStamp{};
  if (entry.has_modified) {
    stamp->set_time = 1;
    stamp->modified = efi_time_from_file_time(entry.modified);
  }
  if (entry.has_attributes) {
    stamp->set_attributes = 1;
    stamp->attributes = entry.attributes & kAttributesRestored;
    if ((entry.attributes & kAttributeUnixExtension) != 0) {
      stamp->set_mode = 1;
      stamp->mode = entry.attributes >> kUnixModeShift;
    }
  }
  return stamp->set_time || stamp->set_attributes;
}

int fail_stamp(EFI_STATUS status, const char* path) {
  return fail_status(status, "cannot set the time and attributes of %s", path);
}

}  // namespace

int restore_entry_stamp(const ArchiveEntry& entry, const char* path) {
  TarnelFileStamp stamp;
  if (!stamp_of(entry, &stamp)) return 0;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  const EFI_STATUS status = TarnelSetFileStamp(name.get(), &stamp);
  return status_failed(status) ? fail_stamp(status, path) : 0;
}

int restore_open_entry_stamp(const ArchiveEntry& entry, SHELL_FILE_HANDLE file, const char* path,
                             bool* restored) {
  *restored = true;
  TarnelFileStamp stamp;
  if (!stamp_of(entry, &stamp)) return 0;
  const EFI_STATUS status = TarnelSetOpenFileStamp(file, &stamp);
  *restored = status != EFI_UNSUPPORTED;
  return status_failed(status) && *restored ? fail_stamp(status, path) : 0;
}
