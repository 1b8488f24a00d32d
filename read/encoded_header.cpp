#include "read/encoded_header.h"

#include "codec/crc32.h"
#include "format/format.h"
#include "format/header_cursor.h"
#include "format/limits.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/platform.h"
#include "read/decode_folder.h"
#include "read/folder_coder.h"

namespace {

constexpr CoderMessages kEncodedCoderMessages = {
    "invalid encoded-header LZMA1 properties",
    "invalid encoded-header LZMA2 properties",
    "encoded header coder is not LZMA1/LZMA2",
};

struct HeaderCheck {
  bool present;
  uint32_t crc;
};

int read_pack_info(HeaderCursor* cursor, uint64_t area_length, const uint8_t* area,
                   SolidFolder* folder) {
  uint64_t position = 0;
  uint64_t packed_size = 0;
  if (expect_byte(cursor, kEncodedHeader, "missing encoded header") != 0) return 1;
  if (expect_byte(cursor, kPackInfo, "missing encoded pack info") != 0) return 1;
  if (read_number(cursor, &position) != 0) return 1;
  if (position > area_length) return 1;
  if (expect_one(cursor) != 0) return 1;
  if (expect_byte(cursor, kSize, "missing encoded packed size") != 0) return 1;
  if (read_number(cursor, &packed_size) != 0) return 1;
  if (packed_size > area_length - position) return 1;
  if (expect_byte(cursor, kEnd, "invalid encoded pack info") != 0) return 1;
  folder->packed_data = area + position;
  folder->packed_size = packed_size;
  return 0;
}

int read_folder(HeaderCursor* cursor, SolidFolder* folder) {
  if (expect_byte(cursor, kUnPackInfo, "missing encoded unpack info") != 0) return 1;
  if (expect_byte(cursor, kFolder, "missing encoded folder") != 0) return 1;
  if (expect_one(cursor) != 0) return 1;
  if (expect_byte(cursor, kEnd, "encoded external folder is unsupported") != 0) return 1;
  if (expect_one(cursor) != 0) return 1;
  return read_folder_coder(cursor, &kEncodedCoderMessages, folder);
}

int read_unpack_size_and_check(HeaderCursor* cursor, SolidFolder* folder, HeaderCheck* check) {
  uint64_t unpack_size = 0;
  uint8_t property = 0;
  if (expect_byte(cursor, kCodersUnPackSize, "missing encoded-header unpack size") != 0) return 1;
  if (read_number(cursor, &unpack_size) != 0) return 1;
  if (unpack_size == 0 || unpack_size > kMaxHeaderSize) return 1;
  folder->unpacked_size = unpack_size;
  if (read_byte(cursor, &property) != 0) return 1;
  if (property == kEnd) return 0;
  if (property != kCRC) return fail("unsupported encoded-header unpack property");
  const uint8_t* crc = nullptr;
  if (expect_byte(cursor, kAllDefined, "invalid encoded-header CRC map") != 0) return 1;
  if (read_bytes(cursor, kCrcSize, &crc) != 0) return 1;
  check->present = true;
  check->crc = load_le32(crc);
  return expect_byte(cursor, kEnd, "invalid encoded unpack info");
}

int read_streams_info(HeaderCursor* cursor, const uint8_t* area, uint64_t area_length,
                      SolidFolder* folder, HeaderCheck* check) {
  if (read_pack_info(cursor, area_length, area, folder) != 0) return 1;
  if (read_folder(cursor, folder) != 0) return 1;
  if (read_unpack_size_and_check(cursor, folder, check) != 0) return 1;
  if (expect_byte(cursor, kEnd, "invalid encoded streams info") != 0) return 1;
  return cursor->position == cursor->size ? 0 : 1;
}

}  // namespace

int decode_encoded_header(const uint8_t* next_header, uint64_t next_header_size,
                          const uint8_t* packed_area, uint64_t packed_area_length,
                          uint8_t** out_header, uint64_t* out_length) {
  *out_header = nullptr;
  *out_length = 0;
  SolidFolder folder{};
  HeaderCheck check{};
  HeaderCursor cursor{next_header, next_header_size, 0};
  if (read_streams_info(&cursor, packed_area, packed_area_length, &folder, &check) != 0) return 1;
  if (decode_folder(&folder) != 0) {
    free_solid_folder(&folder);
    return 1;
  }
  if (check.present && crc32_compute(folder.unpacked_data, folder.unpacked_size) != check.crc) {
    free_solid_folder(&folder);
    return fail("encoded-header CRC mismatch");
  }
  *out_header = folder.unpacked_data;
  *out_length = folder.unpacked_size;
  return 0;
}
