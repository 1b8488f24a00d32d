// The archive a writes, as one file or as volumes of a fixed size
// (NAME.001, NAME.002, ... as 7-Zip names them, which its reader and ours
// join in order). Each volume is an output file that reaches its name only
// at the commit.
#pragma once

#include <stdint.h>

#include "fs/output_file.h"

struct VolumeWriter {
  const char* path;      // as given; the volumes add .001, .002, ...
  uint64_t volume_size;  // 0: one file at path
  OutputFile* volumes;   // malloc array; volumes[0] exists after begin
  uint64_t count;
  uint64_t capacity;
  uint64_t size;  // bytes written over all volumes
};

// The first volume (or the one file) is made at once, so that a path that
// cannot be written fails before anything else is done.
[[nodiscard]] int volumes_begin(VolumeWriter* writer, const char* path, uint64_t volume_size);
[[nodiscard]] int volumes_write(VolumeWriter* writer, const void* data, uint64_t size);
// Over bytes already written, inside the first volume (the signature
// header), as the last write before the commit.
[[nodiscard]] int volumes_write_at_start(VolumeWriter* writer, const void* data, uint64_t size);
// Puts every volume in place, then removes the volumes after them that an
// earlier archive of the same name left.
[[nodiscard]] int volumes_commit(VolumeWriter* writer);
// Removes what was not committed and releases the record.
void volumes_abandon(VolumeWriter* writer);
