/*
 * Gathers the time, attributes and Unix mode an entry carries into one stamp and applies it to the
 * path in a single call; an entry with neither time nor attributes leaves the path untouched and
 * counts as success.
 */
#include "commands/entry_restore.h"

#include "format/format.h"
#include "fs/file_time.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

int restore_entry_stamp(const ArchiveEntry& entry, const char* path) {
  TarnelFileStamp stamp{};
  if (entry.has_modified) {
    stamp.set_time = 1;
    stamp.modified = efi_time_from_file_time(entry.modified);
  }
  if (entry.has_attributes) {
    stamp.set_attributes = 1;
    stamp.attributes = entry.attributes & kAttributesRestored;
    // The mode travels in the high bits of the attributes, so set_mode is never set without
    // set_attributes, and the test for an empty stamp below need not ask about it.
    if ((entry.attributes & kAttributeUnixExtension) != 0) {
      stamp.set_mode = 1;
      stamp.mode = entry.attributes >> kUnixModeShift;
    }
  }
  if (!stamp.set_time && !stamp.set_attributes) return 0;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  const EFI_STATUS status = TarnelSetFileStamp(name.get(), &stamp);
  if (status_failed(status))
    return fail_status(status, "cannot set the time and attributes of %s", path);
  return 0;
}
