#pragma once

#include <stdint.h>

// The a command; a volume size other than 0 writes the archive as volumes
// of that many bytes, archive_path.001, .002, ...
[[nodiscard]] int create_archive(const char* archive_path, const char* input_path,
                                 uint64_t volume_size = 0);
