#include "read/header_database.h"

#include "format/format.h"
#include "ground/last_error.h"
#include "read/entry_layout.h"
#include "read/files_info.h"

namespace {

// An archive of directories and empty files alone has no main streams.
int read_optional_main_streams(HeaderCursor* cursor, uint64_t packed_area_length,
                               LoadedArchive* archive, uint8_t* next_id) {
  if (read_byte(cursor, next_id) != 0) return 1;
  if (*next_id == kArchiveProperties) return fail("archive properties are not supported");
  if (*next_id == kAdditionalStreamsInfo) return fail("additional streams are not supported");
  if (*next_id != kMainStreamsInfo) return 0;
  if (read_streams_info(cursor, packed_area_length, &archive->streams) != 0) return 1;
  return read_byte(cursor, next_id);
}

}  // namespace

int read_header_database(HeaderCursor* cursor, uint64_t packed_area_length,
                         LoadedArchive* archive) {
  uint8_t id = 0;
  if (expect_byte(cursor, kHeader, "invalid next header") != 0) return 1;
  if (read_optional_main_streams(cursor, packed_area_length, archive, &id) != 0) return 1;
  if (id != kFilesInfo) return fail("missing files info");
  if (read_files_info(cursor, archive) != 0) return 1;
  if (expect_byte(cursor, kEnd, "missing header terminator") != 0) return 1;
  if (cursor->position != cursor->size) return fail("trailing unsupported next-header data");
  return assign_entry_layout(archive);
}
