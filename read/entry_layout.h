#pragma once

#include <stdint.h>

#include "read/loaded_archive.h"

// One size per substream into sizes (room for substream_count values).
[[nodiscard]] int read_substream_sizes(const LoadedArchive* archive, uint64_t* sizes);
// Gives each file entry its size, offset in the unpacked data and CRC.
[[nodiscard]] int assign_entry_layout(LoadedArchive* archive, const uint64_t* sizes);
