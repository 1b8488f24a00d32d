// The files Tarnel keeps beside a file it is writing, under short names of
// its own in the same directory (8.3, so that every FAT volume holds them
// whatever the length of the final name), one numbered slot per file:
//   ~TRNLn.REC  the record: names the final file; written and flushed first,
//               it marks the slot's other files as Tarnel's own
//   ~TRNLn.TMP  the new bytes, until they take the final name
//   ~TRNLn.OLD  the old file, from the moment the new one is complete until
//               the new one has its name
#pragma once

#include "platform/platform.h"

enum class WorkingKind { record, temporary, old_copy };

inline constexpr unsigned kWorkingSlots = 1000;

// The path of a slot's file beside path; a malloc string, or null after
// set_error.
[[nodiscard]] char* working_path(const char* path, unsigned slot, WorkingKind kind);
// Whether a last component is one of these names, and which.
bool parse_working_name(const char* name, unsigned* slot, WorkingKind* kind);

// Creates the record at record_path naming final_name (a last component),
// flushed before it returns, and leaves it open in *handle (null after a
// failure) so that removing it needs no memory. 0, or 1 after set_error
// naming shown_path.
[[nodiscard]] int write_working_record(const char* record_path, const char* final_name,
                                       const char* shown_path, SHELL_FILE_HANDLE* handle);
// The same for a batch of new files in one directory: the record in slot n
// owns the temporaries of slots n to n + span - 1, none of which has a
// record of its own. Not flushed: the caller flushes it before the first
// of those temporaries is made, with the records of the batch's other
// directories.
[[nodiscard]] int write_batch_record(const char* record_path, unsigned span,
                                     const char* shown_path, SHELL_FILE_HANDLE* handle);
// Whether the file is a batch record of ours, and its span.
bool read_batch_record(const char* record_path, unsigned* span);
// Marks the open record: its temporary file is complete and flushed, so
// that a run that finds it after a cut in the renames may put it in place.
// Flushed before it returns. 0, or 1 after set_error naming shown_path.
[[nodiscard]] int mark_working_record_complete(SHELL_FILE_HANDLE record, const char* shown_path);
// The final name a record holds, as a malloc string, and whether it was
// marked complete; null when the file is no record of ours or cannot be
// read (nothing recorded then).
[[nodiscard]] char* read_working_record(const char* record_path, bool* complete);
