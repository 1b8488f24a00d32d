// Directory enumeration: children come sorted by name, "." and ".."
// included as the firmware returns them, so host archives are reproducible.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/host/host_file.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_stamp.h"

namespace {

// qsort passes pointers to the array's elements, hence the extra level. strcmp orders by byte
// value, so "B" comes before "a" in any locale.
int compare_names(const void* left, const void* right) {
  return strcmp(*static_cast<char* const*>(left), *static_cast<char* const*>(right));
}

// Reads the whole directory into file, replacing the listing of an earlier enumeration. When
// memory runs out, the names read so far stay in file, which still owns them.
EFI_STATUS read_children(HostFile* file) {
  host_free_children(file);
  DIR* directory = opendir(file->path);
  if (directory == nullptr) return host_status_from_errno(errno);
  size_t capacity = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (const dirent* child = readdir(directory)) {
    // Capacity starts at 0, so child_count must be 0 as well on entry; the array then grows to 16,
    // 32, 64 names.
    if (file->child_count == capacity) {
      capacity = capacity == 0 ? 16 : 2 * capacity;
      // Kept apart from file->children, as a failed realloc leaves the old array allocated.
      void* grown = realloc(file->children, capacity * sizeof(char*));
      if (grown == nullptr) {
        status = host_status_from_errno(ENOMEM);
        break;
      }
      file->children = static_cast<char**>(grown);
    }
    char* name = strdup(child->d_name);
    if (name == nullptr) {
      status = host_status_from_errno(ENOMEM);
      break;
    }
    file->children[file->child_count++] = name;
  }
  closedir(directory);
  if (file->child_count > 1) qsort(file->children, file->child_count, sizeof(char*), compare_names);
  return status;
}

// Follows symbolic links, as reading the child would. Out of memory is a
// failure of the enumeration, as it would be in the firmware.
EFI_STATUS stat_child(const char* parent, const char* name, struct stat* status, bool* found) {
  // One byte for the slash and one for the final 0: "/a" and "b" take 2 + 1 + 1 + 1 = 5.
  const size_t length = strlen(parent) + 1 + strlen(name) + 1;
  char* path = static_cast<char*>(malloc(length));
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  snprintf(path, length, "%s/%s", parent, name);
  *found = stat(path, status) == 0;
  free(path);
  return EFI_SUCCESS;
}

EFI_STATUS fill_record(HostFile* file, const char* name, EFI_FILE_INFO* record) {
  const size_t name_capacity = (kFindFileRecordSize - offsetof(EFI_FILE_INFO, FileName)) / 2;
  memset(record, 0, kFindFileRecordSize);
  const size_t units = host_name_to_utf16(name, record->FileName, name_capacity);
  if (units == 0) return EFI_BUFFER_TOO_SMALL;
  record->Size = offsetof(EFI_FILE_INFO, FileName) + units * sizeof(CHAR16);
  struct stat status;
  bool found = false;
  if (const EFI_STATUS failed = stat_child(file->path, name, &status, &found);
      status_failed(failed)) {
    return failed;
  }
  // A name that cannot be looked up, such as a dangling link, is still returned, its size left at
  // 0 by the memset.
  if (found) {
    const bool directory = S_ISDIR(status.st_mode);
    host_fill_stamp(status, record);
    record->FileSize = directory ? 0 : static_cast<UINT64>(status.st_size);
  }
  return EFI_SUCCESS;
}

}  // namespace

// The caller owns the record on success; on failure *buffer stays null.
extern "C" EFI_STATUS ShellFindFirstFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO** buffer) {
  *buffer = nullptr;
  HostFile* file = host_file_from(dir_handle);
  EFI_STATUS status = read_children(file);
  if (status_failed(status)) return status;
  if (file->child_count == 0) return EFI_NOT_FOUND;
  auto* record = static_cast<EFI_FILE_INFO*>(AllocatePool(kFindFileRecordSize));
  if (record == nullptr) return host_status_from_errno(ENOMEM);
  status = fill_record(file, file->children[file->next_child++], record);
  if (status_failed(status)) {
    FreePool(record);
    return status;
  }
  *buffer = record;
  return EFI_SUCCESS;
}

// Goes on through the listing that ShellFindFirstFile read, overwriting buffer with the next
// record. At the end it frees buffer, which the caller must not touch again; when a record cannot
// be filled, buffer stays the caller's.
extern "C" EFI_STATUS ShellFindNextFile(SHELL_FILE_HANDLE dir_handle, EFI_FILE_INFO* buffer,
                                        BOOLEAN* no_file) {
  HostFile* file = host_file_from(dir_handle);
  if (file->next_child >= file->child_count) {
    *no_file = 1;
    FreePool(buffer);
    return EFI_SUCCESS;
  }
  *no_file = 0;
  return fill_record(file, file->children[file->next_child++], buffer);
}
