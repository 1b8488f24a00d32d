#include "read/entry_layout.h"

#include "format/format.h"
#include "format/header_cursor.h"
#include "ground/last_error.h"
#include "platform/platform.h"
#include "read/main_streams.h"

namespace {

int skip_number(HeaderCursor* cursor) {
  uint64_t ignored = 0;
  return read_number(cursor, &ignored);
}

// The reader of the header database accepted these bytes already; they are
// walked again only to reach the substream sizes.
int skip_pack_info(HeaderCursor* cursor) {
  if (expect_byte(cursor, kPackInfo, "missing pack info") != 0) return 1;
  if (skip_number(cursor) != 0 || skip_number(cursor) != 0) return 1;
  if (expect_byte(cursor, kSize, "missing packed size") != 0) return 1;
  if (skip_number(cursor) != 0) return 1;
  return expect_byte(cursor, kEnd, "invalid pack info");
}

int skip_coder(HeaderCursor* cursor) {
  uint8_t flag = 0;
  uint64_t expected_property_size = 0;
  if (read_byte(cursor, &flag) != 0) return 1;
  if (flag == kLzma1CoderFlag) {
    const uint8_t* method = nullptr;
    if (read_bytes(cursor, sizeof(kLzma1MethodId), &method) != 0 ||
        memcmp(method, kLzma1MethodId, sizeof(kLzma1MethodId)) != 0) {
      return fail("invalid LZMA1 coder while reading stream sizes");
    }
    expected_property_size = kLzma1PropertySize;
  } else if (flag == kLzma2CoderFlag) {
    uint8_t method = 0;
    if (read_byte(cursor, &method) != 0 || method != kLzma2MethodId) {
      return fail("invalid LZMA2 coder while reading stream sizes");
    }
    expected_property_size = kLzma2PropertySize;
  } else {
    return fail("unsupported coder while reading stream sizes");
  }
  uint64_t property_size = 0;
  const uint8_t* props = nullptr;
  if (read_number(cursor, &property_size) != 0 || read_bytes(cursor, property_size, &props) != 0 ||
      property_size != expected_property_size) {
    return fail("invalid coder properties while reading stream sizes");
  }
  return 0;
}

int skip_unpack_info(HeaderCursor* cursor) {
  if (expect_byte(cursor, kUnPackInfo, "missing unpack info") != 0) return 1;
  if (expect_byte(cursor, kFolder, "missing folder") != 0) return 1;
  if (skip_number(cursor) != 0) return 1;
  if (expect_byte(cursor, kEnd, "external folder") != 0) return 1;
  if (skip_number(cursor) != 0) return 1;
  if (skip_coder(cursor) != 0) return 1;
  if (expect_byte(cursor, kCodersUnPackSize, "missing unpack size") != 0) return 1;
  if (skip_number(cursor) != 0) return 1;
  return expect_byte(cursor, kEnd, "invalid unpack info");
}

// All sizes but the last are listed; the last is what remains.
int read_listed_sizes(HeaderCursor* cursor, uint64_t count, uint64_t unpacked_size,
                      uint64_t* sizes) {
  uint64_t sum = 0;
  if (count >= 2) {
    if (expect_byte(cursor, kSize, "missing stream sizes") != 0) return 1;
    for (uint64_t i = 0; i + 1 < count; ++i) {
      uint64_t size = 0;
      if (read_number(cursor, &size) != 0 || size > unpacked_size - sum) {
        return fail("substream sizes exceed solid stream");
      }
      sizes[i] = size;
      sum += size;
    }
  }
  if (count >= 1) {
    sizes[count - 1] = unpacked_size - sum;
    return 0;
  }
  if (unpacked_size != 0) return fail("directory-only archive has non-empty solid data");
  return 0;
}

}  // namespace

int read_substream_sizes(const LoadedArchive* archive, uint64_t* sizes) {
  // kHeader and kMainStreamsInfo were checked by the header database reader.
  HeaderCursor cursor{archive->header_view, archive->header_size, 2};
  uint64_t count = 0;
  bool crc_pending = false;
  if (skip_pack_info(&cursor) != 0 || skip_unpack_info(&cursor) != 0) return 1;
  if (read_substream_count(&cursor, &count, &crc_pending) != 0) return 1;
  return read_listed_sizes(&cursor, count, archive->folder.unpacked_size, sizes);
}

int assign_entry_layout(LoadedArchive* archive, const uint64_t* sizes) {
  uint64_t offset = 0;
  uint64_t next = 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    ArchiveEntry* entry = &archive->entries[i];
    if (entry->is_directory != 0) {
      entry->size = 0;
      entry->data_offset = 0;
      continue;
    }
    entry->size = sizes[next];
    entry->data_offset = offset;
    entry->crc = archive->substream_crcs[next];
    if (entry->size > archive->folder.unpacked_size - offset) {
      return fail("substream data exceeds solid stream");
    }
    offset += entry->size;
    ++next;
  }
  return 0;
}
