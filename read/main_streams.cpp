#include "read/main_streams.h"

#include "format/format.h"
#include "format/limits.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/platform.h"
#include "read/folder_coder.h"

namespace {

constexpr CoderMessages kMainCoderMessages = {
    "invalid LZMA1 coder properties",
    "invalid LZMA2 coder properties",
    "only LZMA1 and LZMA2 compression are supported",
};

struct PackStream {
  uint64_t position;
  uint64_t size;
};

int read_pack_info(HeaderCursor* cursor, uint64_t area_length, PackStream* out) {
  if (expect_byte(cursor, kPackInfo, "missing pack info") != 0) return 1;
  if (read_number(cursor, &out->position) != 0) return 1;
  if (expect_one(cursor) != 0) return 1;
  if (expect_byte(cursor, kSize, "missing packed stream size") != 0) return 1;
  if (read_number(cursor, &out->size) != 0) return 1;
  if (out->position > area_length || out->size > area_length - out->position || out->size == 0) {
    return 1;
  }
  return expect_byte(cursor, kEnd, "invalid pack info");
}

int read_unpack_info(HeaderCursor* cursor, const PackStream* pack, LoadedArchive* archive) {
  SolidFolder* folder = &archive->folder;
  uint64_t unpack_size = 0;
  if (expect_byte(cursor, kUnPackInfo, "missing unpack info") != 0) return 1;
  if (expect_byte(cursor, kFolder, "missing folder info") != 0) return 1;
  if (expect_one(cursor) != 0) return 1;
  if (expect_byte(cursor, kEnd, "external folders are not supported") != 0) return 1;
  if (expect_one(cursor) != 0) return 1;
  folder->packed_data = archive->file_image + kSignatureHeaderSize + pack->position;
  folder->packed_size = pack->size;
  if (read_folder_coder(cursor, &kMainCoderMessages, folder) != 0) return 1;
  if (expect_byte(cursor, kCodersUnPackSize, "missing unpack size") != 0) return 1;
  if (read_number(cursor, &unpack_size) != 0) return 1;
  if (unpack_size > kMaxUnpackedSize) return 1;
  if (expect_byte(cursor, kEnd, "invalid unpack info") != 0) return 1;
  folder->unpacked_size = unpack_size;
  return 0;
}

int skip_substream_sizes(HeaderCursor* cursor, uint64_t count) {
  if (count < 2) return 0;
  if (expect_byte(cursor, kSize, "missing substream sizes") != 0) return 1;
  for (uint64_t i = 0; i + 1 < count; ++i) {
    uint64_t ignored = 0;
    if (read_number(cursor, &ignored) != 0) return 1;
  }
  return 0;
}

int read_substream_crcs(HeaderCursor* cursor, bool crc_pending, LoadedArchive* archive) {
  if (archive->substream_count == 0) return 0;
  uint8_t byte = kCRC;
  if (!crc_pending && read_byte(cursor, &byte) != 0) return 1;
  if (byte != kCRC) return fail("missing substream CRCs");
  if (expect_byte(cursor, kAllDefined, "unsupported substream CRC format") != 0) return 1;
  for (uint64_t i = 0; i < archive->substream_count; ++i) {
    const uint8_t* crc = nullptr;
    if (read_bytes(cursor, kCrcSize, &crc) != 0) return 1;
    archive->substream_crcs[i] = load_le32(crc);
  }
  return 0;
}

int read_substreams_info(HeaderCursor* cursor, LoadedArchive* archive) {
  uint64_t count = 0;
  bool crc_pending = false;
  if (read_substream_count(cursor, &count, &crc_pending) != 0) return 1;
  archive->substream_count = count;
  if (count != 0) {
    archive->substream_crcs = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    if (archive->substream_crcs == nullptr) return fail("out of memory for substream CRCs");
  }
  if (skip_substream_sizes(cursor, count) != 0) return 1;
  if (read_substream_crcs(cursor, crc_pending, archive) != 0) return 1;
  return expect_byte(cursor, kEnd, "invalid substreams info");
}

}  // namespace

int read_substream_count(HeaderCursor* cursor, uint64_t* out_count, bool* out_crc_pending) {
  uint8_t byte = 0;
  if (expect_byte(cursor, kSubStreamsInfo, "missing substreams") != 0) return 1;
  if (read_byte(cursor, &byte) != 0) return 1;
  if (byte == kCRC) {
    *out_count = 1;
    *out_crc_pending = true;
    return 0;
  }
  if (byte != kNumUnPackStream) return fail("invalid single-stream substreams info");
  if (read_number(cursor, out_count) != 0 || *out_count > kMaxEntries) {
    return fail("invalid substream count");
  }
  return 0;
}

int read_main_streams(HeaderCursor* cursor, uint64_t packed_area_length, LoadedArchive* archive) {
  PackStream pack{};
  if (read_pack_info(cursor, packed_area_length, &pack) != 0) return 1;
  if (read_unpack_info(cursor, &pack, archive) != 0) return 1;
  return read_substreams_info(cursor, archive);
}
