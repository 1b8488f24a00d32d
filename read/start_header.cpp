#include "read/start_header.h"

#include "base/endian.h"
#include "codec/crc32.h"
#include "format/format.h"
#include "format/limits.h"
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

int check_start_header(const uint8_t* start, uint64_t start_size, uint64_t file_size,
                       NextHeaderPlace* out_place) {
  if (looks_like_zip(start, start_size)) {
    return fail("ZIP archives are not supported; use the UEFI .7z test package");
  }
  if (!has_signature(start, start_size)) return fail("not a 7z archive");
  const uint64_t covered = kSignatureHeaderSize - kNextHeaderOffsetOffset;
  if (crc32_compute(start + kNextHeaderOffsetOffset, covered) !=
      load_le32(start + kStartHeaderCrcOffset)) {
    return fail("start-header CRC mismatch");
  }
  const uint64_t offset = load_le64(start + kNextHeaderOffsetOffset);
  const uint64_t size = load_le64(start + kNextHeaderSizeOffset);
  const uint64_t after_start = file_size - kSignatureHeaderSize;
  if (size > kMaxHeaderSize || offset > after_start || size != after_start - offset) {
    return fail("invalid next-header offset or size");
  }
  out_place->offset = offset;
  out_place->size = size;
  return 0;
}

int check_next_header_crc(const uint8_t* start, const uint8_t* next_header, uint64_t size) {
  if (crc32_compute(next_header, size) != load_le32(start + kNextHeaderCrcOffset)) {
    return fail("next-header CRC mismatch");
  }
  return 0;
}
