// New files written one after another share one batch, across the
// directories they lie in, and its flushes. Each directory of the batch
// has a record of its own (fs/working_names.h: a batch record, whose
// slots' temporaries are its own), so that settling one directory needs
// nothing from another:
//   1. a directory's batch record, flushed before the first file in it
//      joins (the records of the directories the caller expects written
//      first and flushed together);
//   2. each file's bytes in a temporary of its directory's slots, its
//      writeback begun once they are all written;
//   3. at the commit, every temporary flushed, then each renamed to its
//      name, every directory flushed once;  4. the records deleted.
// A file that was not there has no old bytes to lose: cut before its
// rename reaches the disk it is missing, and its temporary goes with the
// next run's settling of its directory; cut after, it is whole under its
// name, as its bytes were flushed before the rename.
#pragma once

#include <stdint.h>

#include "fs/output_file.h"

// Bounds of one batch: its files (each open until the commit), their
// bytes and the directories they lie in.
inline constexpr unsigned kBatchFiles = 512;
inline constexpr uint64_t kBatchBytes = 32u << 20;
inline constexpr unsigned kBatchDirectories = 32;

// A held file, or a line: an entry without bytes (a directory made already)
// whose turn comes among the files', without a temporary or handle.
struct BatchedFile {
  char* path;            // owned: the final path
  char* temporary_path;  // owned; null for a line
  uint64_t tag;          // the caller's, handed back when the file is in place
  unsigned directory;    // its index in the batch's directories
};

// The held files, and their open temporaries in the same order (for the
// flush of them all at once).
struct BatchFiles {
  BatchedFile files[kBatchFiles];
  SHELL_FILE_HANDLE handles[kBatchFiles];
};

// One directory of the batch and its record.
struct BatchDirectory {
  char* prefix;                 // owned: the files' directory part
  SHELL_FILE_HANDLE directory;  // open for its flushes
  SHELL_FILE_HANDLE record;
  char* record_path;  // owned
  unsigned slot;      // the record's; the temporaries take slot, slot + 1, ...
  unsigned span;
  unsigned used;
  bool record_flushed;
};

struct NewFileBatch {
  BatchFiles* held_files;  // owned; null until the first file joins
  unsigned held;
  uint64_t bytes;
  BatchDirectory directories[kBatchDirectories];
  unsigned directory_count;
  unsigned expected;  // files the expected directories wait for
};

bool batch_is_empty(const NewFileBatch* batch);
// Takes in the directory of path, where that many files are to come, its
// record written but not yet flushed: *taken, or not when the batch's
// bounds leave no room for it and its files, or it is in the batch
// already. The first file begun flushes the records together. 0, or 1
// after set_error.
[[nodiscard]] int batch_expect_directory(NewFileBatch* batch, const char* path, unsigned files,
                                         bool* taken);
// Holds a line for the entry at path (made already, nothing to flush), its
// turn after the files held so far: *held, or not when the batch is full.
// 0, or 1 after set_error.
[[nodiscard]] int batch_hold_line(NewFileBatch* batch, const char* path, uint64_t tag,
                                  bool* held);

// Whether a file of size bytes at path may join the batch (any while it is
// empty): not held already, within the bounds, with a temporary left in
// its directory when that is in the batch.
bool batch_takes(const NewFileBatch* batch, const char* path, uint64_t size);
// Whether path's directory is one of the batch's already.
bool batch_has_directory(const NewFileBatch* batch, const char* path);
// Begins the file at path in the batch, taking its directory in when it is
// not yet: *joined and file ready for output_write, or not joined when
// something is at path or the directory is one of the batch's under
// another name (the caller then commits the batch and writes the file by
// itself). expected: how many files, this one first, may yet join in its
// directory before the batch must end (at least 1); a directory taken in
// looks for no more free slots than that. 0, or 1 after set_error.
[[nodiscard]] int batch_begin_file(NewFileBatch* batch, OutputFile* file, const char* path,
                                   uint64_t size, unsigned expected, bool* joined);
// Takes over a file begun in the batch, its bytes all written and checked.
void batch_hold(NewFileBatch* batch, OutputFile* file, uint64_t tag);
// Puts every held file in place (steps 3 and 4), calling placed for each
// file and line in turn once it has its name, and empties the batch. After a failure the
// files before it stay in place and the rest are removed. 0, or 1 after
// set_error (the message names the file).
[[nodiscard]] int batch_commit(NewFileBatch* batch,
                               int (*placed)(void* context, uint64_t tag, const char* path),
                               void* context);
// Removes the held files' temporaries and the records; safe on a zeroed
// one. The recorded message stays.
void batch_abandon(NewFileBatch* batch);
