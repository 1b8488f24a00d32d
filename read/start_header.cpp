#include "read/start_header.h"

#include "codec/crc32.h"
#include "format/format.h"
#include "format/limits.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

bool looks_like_zip(const uint8_t* image, uint64_t size) {
  if (size < 4 || image[0] != 0x50 || image[1] != 0x4B) return false;
  return (image[2] == 0x03 && image[3] == 0x04) || (image[2] == 0x05 && image[3] == 0x06) ||
         (image[2] == 0x07 && image[3] == 0x08);
}

bool has_signature(const uint8_t* image, uint64_t size) {
  return size >= kSignatureHeaderSize && memcmp(image, kSignature, sizeof(kSignature)) == 0 &&
         image[kMajorVersionOffset] == kMajorVersion;
}

}  // namespace

int locate_next_header(const uint8_t* image, uint64_t image_size, NextHeaderPlace* out_place) {
  if (looks_like_zip(image, image_size)) {
    return fail("ZIP archives are not supported; use the UEFI .7z test package");
  }
  if (!has_signature(image, image_size)) return fail("not a supported 7z/LZMA1 archive");
  const uint64_t covered = kSignatureHeaderSize - kNextHeaderOffsetOffset;
  if (crc32_compute(image + kNextHeaderOffsetOffset, covered) !=
      load_le32(image + kStartHeaderCrcOffset)) {
    return fail("start-header CRC mismatch");
  }
  const uint64_t offset = load_le64(image + kNextHeaderOffsetOffset);
  const uint64_t size = load_le64(image + kNextHeaderSizeOffset);
  // The offset limit is the largest packed stream the writer can produce, so
  // that every archive it writes can be read back.
  if (offset > kMaxPackedSize || size > kMaxHeaderSize ||
      kSignatureHeaderSize + offset + size != image_size) {
    return fail("invalid next-header offset or size");
  }
  if (crc32_compute(image + kSignatureHeaderSize + offset, size) !=
      load_le32(image + kNextHeaderCrcOffset)) {
    return fail("next-header CRC mismatch");
  }
  out_place->offset = offset;
  out_place->size = size;
  return 0;
}
