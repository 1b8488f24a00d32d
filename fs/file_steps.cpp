/*
 * Wraps the Shell's file calls into single steps on UTF-8 paths: probe, open, rename, delete,
 * flush, plus the string work that splits a path into directory and last component. Several steps
 * report on two levels. A return of 1 means the step could not be asked for and the error is
 * recorded; a return of 0 with a failed status means the firmware refused, and the caller decides
 * what that means. Callers must therefore look at both.
 */
#include "fs/file_steps.h"

#include "fs/separators.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

char* copy_joined(const char* prefix, size_t prefix_length, const char* name) {
  const size_t name_length = strlen(name);
  char* joined = static_cast<char*>(malloc(prefix_length + name_length + 1));
  if (joined == nullptr) {
    set_error("out of memory for a temporary path");
    return nullptr;
  }
  memcpy(joined, prefix, prefix_length);
  memcpy(joined + prefix_length, name, name_length + 1);
  return joined;
}


}  // namespace

int path_kind(const char* path, PathKind* kind) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  // Asked before the open below, because a directory opens for reading too and would be taken for
  // a file.
  if (!status_failed(ShellIsDirectory(name.get()))) {
    *kind = PathKind::directory;
    return 0;
  }
  ShellFile probe;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), probe.out(), EFI_FILE_MODE_READ, 0);
  if (status == EFI_NOT_FOUND) {
    *kind = PathKind::absent;
    return 0;
  }
  if (status_failed(status))
    return fail_status(status, "cannot write %s", path);
  *kind = PathKind::file;
  return 0;
}

int path_is_free(const char* path, const char* shown, bool* free) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  ShellFile probe;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), probe.out(), EFI_FILE_MODE_READ, 0);
  *free = status == EFI_NOT_FOUND;
  // Not found is the one failure that answers the question. An open that succeeds, on a file or a
  // directory, leaves *free false; any other failure is an error.
  if (status_failed(status) && !*free) return fail_status(status, "cannot write %s", shown);
  return 0;
}

int open_for_change(const char* path, SHELL_FILE_HANDLE* handle, EFI_STATUS* status) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  *status = ShellOpenFileByName(name.get(), handle, kReadWrite, 0);
  return 0;
}

int open_directory_of(const char* path, SHELL_FILE_HANDLE* directory) {
  *directory = nullptr;
  HeapPtr<char> name(directory_of(path));
  if (!name) return 1;
  EFI_STATUS status = EFI_SUCCESS;
  if (open_for_change(name.get(), directory, &status) != 0) return 1;
  if (status_failed(status)) {
    *directory = nullptr;
    return fail_status(status, "cannot write %s", path);
  }
  return 0;
}

int rename_open_file(SHELL_FILE_HANDLE handle, const char* name, EFI_STATUS* status) {
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(handle));
  if (!info) return fail_format("cannot read the file information of %s", name);
  PoolPtr<CHAR16> wide(utf8_path_to_utf16(name));
  if (!wide) return 1;
  size_t units = 0;
  while (wide.get()[units] != 0) ++units;
  // The record ends in the name, so its size depends on it: the fixed part, then the units and
  // their terminator at two bytes each.
  const UINTN size = offsetof(EFI_FILE_INFO, FileName) + (units + 1) * sizeof(CHAR16);
  PoolPtr<EFI_FILE_INFO> renamed(static_cast<EFI_FILE_INFO*>(AllocatePool(size)));
  if (!renamed) return fail("out of memory while renaming a file");
  // Everything in front of the name is carried over from the current record, so that setting it
  // changes the name and leaves attributes, times and file size as they were.
  memcpy(renamed.get(), info.get(), offsetof(EFI_FILE_INFO, FileName));
  renamed->Size = size;
  memcpy(renamed->FileName, wide.get(), (units + 1) * sizeof(CHAR16));
  *status = ShellSetFileInfo(handle, renamed.get());
  return 0;
}

// Once SetInfo has renamed, the rename stands whatever the close says.
int rename_file(const char* path, const char* name, EFI_STATUS* status) {
  ShellFile file;
  if (open_for_change(path, file.out(), status) != 0) return 1;
  if (status_failed(*status)) return 0;
  return rename_open_file(file.get(), name, status);
}

int delete_file(const char* path, EFI_STATUS* status) {
  ShellFile file;
  if (open_for_change(path, file.out(), status) != 0) return 1;
  if (status_failed(*status)) return 0;
  // The Shell closes the handle whether or not the delete succeeds.
  *status = ShellDeleteFile(file.out());
  // Drops the handle the Shell has already closed, so that file does not close it a second time.
  file.forget();
  return 0;
}

EFI_STATUS flush_directory(SHELL_FILE_HANDLE directory) {
  return directory == nullptr ? EFI_SUCCESS : ShellFlushFile(directory);
}

size_t directory_prefix_length(const char* path) {
  return static_cast<size_t>(last_component(path) - path);
}

const char* last_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p) {
    // The colon counts as a separator here: "fs0:a.txt" gives "a.txt". A path that ends in a
    // separator gives an empty component.
    if (is_path_separator(*p) || *p == ':') start = p + 1;
  }
  return start;
}

char* directory_of(const char* path) {
  // By example: "a.txt" gives ".", "fs0:a.txt" gives "fs0:.", "fs0:\a.txt" gives "fs0:\" and
  // "fs0:\dir\a.txt" gives "fs0:\dir".
  size_t length = directory_prefix_length(path);
  // "fs0:" alone is no directory the Shell opens; "fs0:." is its current one.
  if (length == 0 || path[length - 1] == ':') return copy_joined(path, length, ".");
  // A root keeps its separator; any other directory is named without one.
  if (length > 1 && path[length - 2] != ':') --length;
  return copy_joined(path, length, "");
}

char* beside(const char* path, const char* name) {
  // The prefix keeps its separator or colon, so name can follow it directly.
  return copy_joined(path, directory_prefix_length(path), name);
}
