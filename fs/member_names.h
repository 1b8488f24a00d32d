// The check of a whole entry table before anything is written: every name
// must be safe, and no two may land on the same file or directory of a FAT
// volume, which matches names without regard to letter case and without
// trailing dots and blanks. Archive creation runs it too, so that no archive
// it writes is one that extraction refuses.
#pragma once

#include <stdint.h>

#include "format/archive_entry.h"

// 0, or 1 with a message recorded that names the entry.
[[nodiscard]] int check_member_names(const ArchiveEntry* entries, uint64_t count);
