// New files written one after another into one directory share one record
// (fs/working_names.h: a batch record, whose slots' temporaries are its
// own) and their flushes:
//   1. the batch record, flushed;
//   2. each file's bytes in a temporary of the batch's slots;
//   3. at the commit, every temporary flushed, then each renamed to its
//      name, the directory flushed once;  4. the record deleted.
// A file that was not there has no old bytes to lose: cut before its
// rename reaches the disk it is missing, and its temporary goes with the
// next run's settling; cut after, it is whole under its name, as its bytes
// were flushed before the rename.
#pragma once

#include <stdint.h>

#include "fs/output_file.h"

inline constexpr unsigned kBatchSpan = 64;

struct BatchedFile {
  char* path;            // owned: the final path
  char* temporary_path;  // owned
  SHELL_FILE_HANDLE handle;
  uint64_t tag;  // the caller's, handed back when the file is in place
};

struct NewFileBatch {
  char* directory_prefix;      // owned: the files' directory part; null while none is open
  SHELL_FILE_HANDLE directory;  // open for its flushes
  SHELL_FILE_HANDLE record;
  char* record_path;  // owned
  unsigned slot;      // the record's; the temporaries take slot, slot + 1, ...
  unsigned span;
  unsigned held;
  BatchedFile files[kBatchSpan];
};

// Whether path may join the batch: a file in the open batch's directory
// (any while none is open), not held already, with a temporary left.
bool batch_takes(const NewFileBatch* batch, const char* path);
// Begins the file at path in the batch, opening one in its directory when
// none is: *joined and file ready for output_write, or not joined when
// something is at path (the caller then commits the batch and writes the
// file by itself). 0, or 1 after set_error.
[[nodiscard]] int batch_begin_file(NewFileBatch* batch, OutputFile* file, const char* path,
                                   bool* joined);
// Takes over a file begun in the batch, its bytes all written and checked.
void batch_hold(NewFileBatch* batch, OutputFile* file, uint64_t tag);
// Puts every held file in place (steps 3 and 4), calling placed for each in
// turn once it has its name, and closes the batch. After a failure the
// files before it stay in place and the rest are removed. 0, or 1 after
// set_error (the message names the file).
[[nodiscard]] int batch_commit(NewFileBatch* batch,
                               int (*placed)(void* context, uint64_t tag, const char* path),
                               void* context);
// Removes the held files' temporaries and the record; safe on a zeroed one.
// The recorded message stays.
void batch_abandon(NewFileBatch* batch);
