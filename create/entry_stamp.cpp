/*
 * Copies the modification time and attribute word of an open file into an entry already in the
 * set, each only when the set asks for it.
 */
#include "create/entry_stamp.h"

#include "format/format.h"
#include "fs/file_time.h"
#include "ground/last_error.h"
#include "ground/status_words.h"

namespace {

// FAT's bits as the firmware gives them (the host fills the same ones).
constexpr uint32_t kFatAttributes = kAttributesRestored | kAttributeDirectory;

}  // namespace

int stamp_entry(const InputSet& set, SHELL_FILE_HANDLE file, const EFI_FILE_INFO& info,
                const char* native_path, ArchiveEntry* entry) {
  if (set.store_times) {
    entry->has_modified = file_time_from_efi(info.ModificationTime, &entry->modified);
  }
  if (!set.store_attributes) return 0;
  entry->has_attributes = true;
  entry->attributes = static_cast<uint32_t>(info.Attribute) & kFatAttributes;
  UINT32 mode = 0;
  const EFI_STATUS status = TarnelGetUnixMode(file, &mode);
  // A platform without Unix modes is no failure: the entry keeps the FAT bits alone.
  if (status == EFI_UNSUPPORTED) return 0;
  if (status_failed(status))
    return fail_status(status, "cannot read the mode of %s", native_path);
  // Or-ing is enough because the mask above has already dropped the firmware bits that are not
  // stored.
  entry->attributes |= kAttributeUnixExtension | (mode << kUnixModeShift);
  return 0;
}
