/*
 * Turns an encoded header back into plain header bytes: it parses the streams info, requires one
 * folder with data, pulls that folder from the archive file and checks its CRC. The streams info
 * is released on return, while the decoded block passes to the caller.
 */
#include "read/encoded_header.h"

#include "codec/crc32.h"
#include "format/format.h"
#include "format/header_cursor.h"
#include "ground/last_error.h"
#include "read/folder_graph.h"
#include "read/folder_stream.h"
#include "read/password.h"
#include "read/streams_info.h"

namespace {

int read_header_streams(const uint8_t* next_header, uint64_t next_header_size,
                        uint64_t packed_area_length, StreamsInfo* streams) {
  HeaderCursor cursor{next_header, next_header_size, 0};
  if (expect_byte(&cursor, kEncodedHeader, "missing encoded header") != 0) return 1;
  if (read_streams_info(&cursor, packed_area_length, streams) != 0) return 1;
  if (cursor.position != cursor.size) return fail("trailing data after the encoded header");
  if (streams->folder_count != 1) return fail("encoded header is not one folder");
  if (folder_unpack_size(&streams->folders[0]) == 0) return fail("invalid encoded-header size");
  return 0;
}

}  // namespace

HeapPtr<uint8_t> decode_encoded_header(const uint8_t* next_header, uint64_t next_header_size,
                                       ArchiveFile* file, uint64_t packed_area_length,
                                       uint64_t* out_length) {
  *out_length = 0;
  ScopedRecord<StreamsInfo, free_streams_info> streams;
  if (read_header_streams(next_header, next_header_size, packed_area_length, streams.get()) != 0) {
    return HeapPtr<uint8_t>();
  }
  HeapPtr<uint8_t> header = pull_whole_folder(file, streams.get(), 0, kPackedReadPiece);
  const Folder* folder = &streams->folders[0];
  if (!header) return header;
  const uint64_t length = folder_unpack_size(folder);
  if (folder->has_crc && crc32_compute(header.get(), length) != folder->crc) {
    // Decrypting with a wrong key still yields bytes, so a wrong password can show up first as a
    // CRC mismatch. For an encrypted folder the mismatch is reported that way, though damaged data
    // ends here too.
    if (folder_is_encrypted(folder)) {
      (void)fail_wrong_password(file->path());
    } else {
      set_error("encoded-header CRC mismatch");
    }
    return HeapPtr<uint8_t>();
  }
  *out_length = length;
  return header;
}
