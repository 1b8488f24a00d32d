// The packed and unpacked sides of an archive's single solid folder.
#pragma once

#include <stdint.h>

struct SolidFolder {
  const uint8_t* packed_data;  // not owned: points into the archive's bytes
  uint64_t packed_size;
  uint8_t method;  // kMethodLzma1 or kMethodLzma2
  uint8_t coder_props[5];
  uint8_t* unpacked_data;  // owned by the folder's owner; null until decoded
  uint64_t unpacked_size;
};

// Releases unpacked_data and zeroes the record.
void free_solid_folder(SolidFolder* folder);
