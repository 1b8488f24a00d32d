#pragma once

#include "format/header_cursor.h"
#include "read/streams_record.h"

// After kSubStreamsInfo, up to (not including) the streams info's kEnd: how
// many substreams each folder holds, their sizes and CRCs.
[[nodiscard]] int read_substreams_info(HeaderCursor* cursor, StreamsInfo* streams);
// Without a substreams info each folder is one substream.
[[nodiscard]] int set_one_substream_per_folder(StreamsInfo* streams);
