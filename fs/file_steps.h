// The single volume changes a replacement is made of. The Shell keeps what
// it has not flushed in its cache, lost when the machine stops: the caller
// flushes the directory after each rename or delete (flush_directory)
// before it takes the next step.
#pragma once

#include "platform/platform.h"

enum class PathKind { absent, file, directory };

// What is at path now. 0, or 1 after set_error (the message names path).
[[nodiscard]] int path_kind(const char* path, PathKind* kind);
// Whether nothing at all is at path, as the open that would create it
// finds. 0, or 1 after set_error naming shown (as a write of it).
[[nodiscard]] int path_is_free(const char* path, const char* shown, bool* free);
// Opens path for reading and writing; the status back says why not.
[[nodiscard]] int open_for_change(const char* path, SHELL_FILE_HANDLE* handle, EFI_STATUS* status);
// Opens the directory path lies in for its flushes (null in *directory
// after a failure). 0, or 1 after set_error naming path (as a write of it).
[[nodiscard]] int open_directory_of(const char* path, SHELL_FILE_HANDLE* directory);
// Renames the open file to name (a last component) within its directory.
// 1 after set_error when the rename could not be asked for; a refused one
// comes back in status.
[[nodiscard]] int rename_open_file(SHELL_FILE_HANDLE handle, const char* name,
                                   EFI_STATUS* status);
// The same for the file at path.
[[nodiscard]] int rename_file(const char* path, const char* name, EFI_STATUS* status);
// Deletes the file at path; the status says how it went (EFI_NOT_FOUND:
// nothing was there).
[[nodiscard]] int delete_file(const char* path, EFI_STATUS* status);
// Writes the directory's changes through to the volume; a directory handle
// opened with open_for_change. Null: nothing to flush.
EFI_STATUS flush_directory(SHELL_FILE_HANDLE directory);

// The directory a path lies in, as the Shell opens it: its prefix up to the
// last separator or volume colon, or "." for the current one. A malloc
// string, or null after set_error.
[[nodiscard]] char* directory_of(const char* path);
// Length of the prefix of path that names its directory: up to and with the
// last separator or volume colon; 0 for a bare name.
size_t directory_prefix_length(const char* path);
// The last component of path.
const char* last_component(const char* path);
// The directory of path with name in place of the last component; a malloc
// string, or null after set_error.
[[nodiscard]] char* beside(const char* path, const char* name);
