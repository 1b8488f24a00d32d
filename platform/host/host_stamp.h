// What a file's stat says in EFI_FILE_INFO's terms.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

// The modification time (UTC) and FAT's directory, archive and read-only
// bits (no owner write permission), as the firmware's records hold them.
void host_fill_stamp(const struct stat& status, EFI_FILE_INFO* info);
