/*
 * Judges a 7z file by its first bytes and finds where its next header lies. check_start_header
 * goes from signature, length and version to the CRC over the next-header fields, and only then
 * compares those fields with the file size. The next header's own bytes are checked by
 * check_next_header_crc, once the caller has them.
 */
#include "read/start_header.h"

#include "base/endian.h"
#include "base/printf_values.h"
#include "codec/crc32.h"
#include "format/format.h"
#include "format/limits.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// ZIP files can open with a local file record (PK 03 04), the end record of an empty archive (PK
// 05 06) or the marker of a split one (PK 07 08).
bool looks_like_zip(const uint8_t* image, uint64_t size) {
  if (size < 4 || image[0] != 0x50 || image[1] != 0x4B) return false;
  return (image[2] == 0x03 && image[3] == 0x04) || (image[2] == 0x05 && image[3] == 0x06) ||
         (image[2] == 0x07 && image[3] == 0x08);
}

bool has_signature(const uint8_t* image, uint64_t size) {
  return size >= sizeof(kSignature) && memcmp(image, kSignature, sizeof(kSignature)) == 0;
}

int check_signature(const uint8_t* start, uint64_t start_size, const char* path) {
  if (looks_like_zip(start, start_size)) {
    return fail("ZIP archives are not supported; use the UEFI .7z test package");
  }
  // The signature is tested before the length, so a 7z file cut inside its signature header is
  // reported as truncated, not as some other format.
  if (!has_signature(start, start_size)) return fail_format("not a 7z archive: %s", path);
  if (start_size < kSignatureHeaderSize) {
    return fail_format("archive is truncated: %s has %llu bytes, its signature header ends at %llu",
                       path, as_ull(start_size), as_ull(kSignatureHeaderSize));
  }
  // Only the major version decides; the minor one just appears in the message.
  if (start[kMajorVersionOffset] != kMajorVersion) {
    return fail_format("7z format version %u.%u is not supported", start[kMajorVersionOffset],
                       start[kMinorVersionOffset]);
  }
  return 0;
}

// The next header must end where the file does: before it, the file is cut
// short; after it, something else follows the archive.
int check_next_header_place(uint64_t offset, uint64_t size, uint64_t file_size, const char* path) {
  // check_signature has already required a full signature header, so this can't wrap. For a file
  // of 1000 bytes it gives 968: offset 900 with size 68 ends at 1000 and passes, size 69 counts as
  // truncated, and size 60 leaves 8 bytes after the archive.
  const uint64_t after_start = file_size - kSignatureHeaderSize;
  if (offset > UINT64_MAX - kSignatureHeaderSize - size) {
    return fail("invalid next-header offset or size");
  }
  const uint64_t end = kSignatureHeaderSize + offset + size;
  if (offset > after_start || size > after_start - offset) {
    return fail_format("archive is truncated: %s has %llu bytes, its header ends at %llu", path,
                       as_ull(file_size), as_ull(end));
  }
  if (end != file_size) {
    return fail_format("archive ends before the end of the file: %s has %llu bytes, its header "
                       "ends at %llu",
                       path, as_ull(file_size), as_ull(end));
  }
  return 0;
}

}  // namespace

int check_start_header(const uint8_t* start, uint64_t start_size, uint64_t file_size,
                       const char* path, NextHeaderPlace* out_place) {
  if (check_signature(start, start_size, path) != 0) return 1;
  // The CRC covers everything from the next-header offset field to the end of the signature
  // header, so offset and size are verified before they are used.
  const uint64_t covered = kSignatureHeaderSize - kNextHeaderOffsetOffset;
  if (crc32_compute(start + kNextHeaderOffsetOffset, covered) !=
      load_le32(start + kStartHeaderCrcOffset)) {
    return fail("start-header CRC mismatch");
  }
  const uint64_t offset = load_le64(start + kNextHeaderOffsetOffset);
  const uint64_t size = load_le64(start + kNextHeaderSizeOffset);
  if (check_next_header_place(offset, size, file_size, path) != 0) return 1;
  // Written only after every check has passed; on failure the caller's place is untouched.
  out_place->offset = offset;
  out_place->size = size;
  return 0;
}

bool next_header_past_end(const uint8_t* start, uint64_t start_size, uint64_t file_size) {
  // Without a whole 7z signature header there are no fields to read, so the answer is no. Unlike
  // the checks above, this function sets no error.
  if (start_size < kSignatureHeaderSize || !has_signature(start, start_size)) return false;
  const uint64_t offset = load_le64(start + kNextHeaderOffsetOffset);
  const uint64_t size = load_le64(start + kNextHeaderSizeOffset);
  const uint64_t after_start = file_size - kSignatureHeaderSize;
  // Compares by subtraction, because offset + size could wrap.
  return offset > after_start || size > after_start - offset;
}

int check_next_header_crc(const uint8_t* start, const uint8_t* next_header, uint64_t size) {
  if (crc32_compute(next_header, size) != load_le32(start + kNextHeaderCrcOffset)) {
    return fail("next-header CRC mismatch");
  }
  return 0;
}
