#pragma once

#include <stdint.h>

#include "platform/owners.h"

// The whole file at path in one new block (1 byte for an empty file), or an
// empty owner once the failure is recorded.
[[nodiscard]] HeapPtr<uint8_t> read_archive_image(const char* path, uint64_t* out_size);
