/*
 * Loads an archive file whole into one heap block, refusing it by size before allocating; out_size
 * stays 0 unless the full read succeeds.
 */
#include "read/archive_image.h"

#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "read/archive_file.h"

HeapPtr<uint8_t> read_archive_image(const char* path, uint64_t* out_size) {
  *out_size = 0;
  ArchiveFile file;
  if (file.open(path) != 0) return HeapPtr<uint8_t>();
  const uint64_t size = file.size();
  if (size > kMaxArchiveFileSize) {
    set_error("archive exceeds supported size limit");
    return HeapPtr<uint8_t>();
  }
  // malloc(0) may return null, which the test below would take for out of memory.
  HeapPtr<uint8_t> image(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (!image) {
    set_error("out of memory while reading archive");
    return image;
  }
  if (file.read_at(0, image.get(), size) != 0) return HeapPtr<uint8_t>();
  *out_size = size;
  return image;
}
