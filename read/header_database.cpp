#include "read/header_database.h"

#include "format/format.h"
#include "ground/last_error.h"
#include "read/files_info.h"
#include "read/main_streams.h"

int read_header_database(HeaderCursor* cursor, uint64_t packed_area_length,
                         LoadedArchive* archive) {
  if (expect_byte(cursor, kHeader, "invalid next header") != 0) return 1;
  if (expect_byte(cursor, kMainStreamsInfo, "missing main streams info") != 0) return 1;
  if (read_main_streams(cursor, packed_area_length, archive) != 0) return 1;
  if (expect_byte(cursor, kEnd, "invalid main streams info") != 0) return 1;
  if (expect_byte(cursor, kFilesInfo, "missing files info") != 0) return 1;
  if (read_files_info(cursor, archive) != 0) return 1;
  if (expect_byte(cursor, kEnd, "missing header terminator") != 0) return 1;
  if (cursor->position != cursor->size) return fail("trailing unsupported next-header data");
  if (count_file_entries(archive) != archive->substream_count)
    return fail("file and substream count mismatch");
  return 0;
}
