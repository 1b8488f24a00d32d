#pragma once

#include "read/archive_record.h"

// Gives each entry with data the next substream, in order across the
// folders: its folder, offset, size and CRC.
[[nodiscard]] int assign_entry_layout(LoadedArchive* archive);
