#pragma once

#include "format/header_cursor.h"
#include "format/solid_folder.h"

// The messages of one reader for the single coder of a folder.
struct CoderMessages {
  const char* invalid_lzma1;  // bad or truncated LZMA1 method ID or properties
  const char* invalid_lzma2;  // the same for LZMA2
  const char* unsupported;    // any other flag byte
};

// Reads the coder record (flag byte, method ID, properties) into the
// folder's method and coder_props. Running out of bytes inside the method ID
// or properties records the coder's own message, not "truncated 7z header".
[[nodiscard]] int read_folder_coder(HeaderCursor* cursor, const CoderMessages* messages,
                                    SolidFolder* folder);
