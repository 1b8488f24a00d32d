// Output files that replace what was there only once they are whole, in
// steps that each reach the disk before the next (fs/working_names.h names
// the files beside the target):
//   1. the record, flushed;           2. the new bytes in the temporary, flushed;
//   3. the old file renamed to the old copy;  4. the temporary renamed to the
//   final name;  5. the old copy deleted;  6. the record deleted
// (3 and 5 only when a file was there), each rename and delete followed by
// a flush of the directory. Whenever the machine stops, the old file is
// whole under its name (before 3), or the old copy and the complete new
// file are both whole under the slot's names (between 3 and 4), or the new
// file is whole under its name (from 4 on); settle_leftovers finishes or
// removes what such a stop left. After any failure the steps are undone.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct OutputFile {
  char* path;                // owned: the final path as given
  char* temporary_path;      // owned: where the bytes go first; null before it exists
  char* record_path;         // owned: the slot's record; null before it exists
  unsigned slot;
  SHELL_FILE_HANDLE handle;     // the temporary file, open until it is in place
  SHELL_FILE_HANDLE record;     // the record, open until it is removed
  SHELL_FILE_HANDLE directory;  // the directory, open for its flushes
  bool committed;
  bool target_was_absent;  // at output_begin: the commit tries a plain rename first
};

// Refuses a final path that is a directory or a file that cannot be
// replaced, then writes the record and creates the temporary file. 0, or 1
// after set_error.
[[nodiscard]] int output_begin(OutputFile* file, const char* path);
// Appends a block to the temporary file.
[[nodiscard]] int output_write(OutputFile* file, const void* data, uint64_t size);
// Writes a block over the bytes at offset of the temporary file (a header
// whose contents are known only at the end); the next write follows it.
[[nodiscard]] int output_write_at(OutputFile* file, uint64_t offset, const void* data,
                                  uint64_t size);
// Flushes the temporary file and puts it in place of the final path.
[[nodiscard]] int output_commit(OutputFile* file);
// Removes the temporary file and the record unless committed, and releases
// the record; safe on a zeroed or half-made one. The recorded message stays.
void output_abandon(OutputFile* file);

// begin, write, commit of one whole block.
[[nodiscard]] int write_output_file(const char* path, const void* data, uint64_t size);
