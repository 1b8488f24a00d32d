#pragma once

#include <stdint.h>

#include "format/archive_entry.h"

// The kName property's bytes (after the external flag) into count entries'
// UTF-8 names.
[[nodiscard]] int decode_names(const uint8_t* bytes, uint64_t size, uint64_t count,
                               ArchiveEntry* entries);
