#include "read/archive_image.h"

#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "read/archive_file.h"

int read_archive_image(const char* path, uint8_t** out_image, uint64_t* out_size) {
  *out_image = nullptr;
  *out_size = 0;
  ArchiveFile file;
  if (file.open(path) != 0) return 1;
  const uint64_t size = file.size();
  if (size > kMaxArchiveFileSize) return fail("archive exceeds supported size limit");
  HeapPtr<uint8_t> image(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (!image) return fail("out of memory while reading archive");
  if (file.read_at(0, image.get(), size) != 0) return 1;
  *out_image = image.release();
  *out_size = size;
  return 0;
}
