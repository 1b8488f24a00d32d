// Output files that replace what was there only once they are whole: the
// new bytes go to a temporary file beside the final path, which is then
// renamed into place. Until that rename the old file is untouched; after any
// failure the temporary file is removed.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct OutputFile {
  char* path;                // owned: the final path as given
  char* temporary_path;      // owned: where the bytes go first; null before it exists
  SHELL_FILE_HANDLE handle;  // the temporary file, open until it is in place
  bool committed;
  bool target_was_absent;  // at output_begin: the commit tries a plain rename first
};

// Refuses a final path that is a directory or a file that cannot be
// replaced, then creates the temporary file. 0, or 1 once the failure is recorded.
[[nodiscard]] int output_begin(OutputFile* file, const char* path);
// Appends a block to the temporary file.
[[nodiscard]] int output_write(OutputFile* file, const void* data, uint64_t size);
// Writes a block over the bytes at offset of the temporary file (a header
// whose contents are known only at the end); the next write follows it.
[[nodiscard]] int output_write_at(OutputFile* file, uint64_t offset, const void* data,
                                  uint64_t size);
// Closes the temporary file and puts it in place of the final path.
[[nodiscard]] int output_commit(OutputFile* file);
// Removes the temporary file unless it was committed, and releases the
// record; safe on a zeroed or half-made one. The recorded message stays.
void output_abandon(OutputFile* file);

// begin, write, commit of one whole block.
[[nodiscard]] int write_output_file(const char* path, const void* data, uint64_t size);
