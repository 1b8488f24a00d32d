// The Shell file services over POSIX: the same meanings, Linux underneath.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_file.h"
#include "platform/host/host_flushes.h"
#include "platform/host/host_fresh.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_stamp.h"

namespace {

// The result points into path and lives only as long as it does.
const char* last_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

#ifndef TARNEL_ALLOCATION_FAULTS
// Without fault injection both are constant, so the fault checks below never fire and sizes are
// reported as they are.
EFI_STATUS host_write_fault() { return EFI_SUCCESS; }
int64_t host_size_shift(const char*) { return 0; }
#endif

// The fields are reset as well as freed, so a second call finds nothing to free.
void host_free_children(HostFile* file) {
  for (size_t i = 0; i < file->child_count; ++i) free(file->children[i]);
  free(file->children);
  file->children = nullptr;
  file->child_count = 0;
  file->next_child = 0;
}

HostFile* host_file_from(SHELL_FILE_HANDLE handle) { return static_cast<HostFile*>(handle); }

// Takes ownership of path, a malloc block: it is freed on failure, and on success belongs to the
// handle until host_close or a rename replaces it.
EFI_STATUS host_open(char* path, int flags, SHELL_FILE_HANDLE* out) {
  *out = nullptr;  // a failed open leaves nothing to close
  // The handle first: an open that creates a file and then fails must not
  // leave that file behind.
  auto* file = static_cast<HostFile*>(calloc(1, sizeof(HostFile)));
  if (file == nullptr) {
    free(path);
    return host_status_from_errno(ENOMEM);
  }
  const int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Saved first, because free may change errno.
    const int error = errno;
    free(file);
    free(path);
    return host_status_from_errno(error);
  }
  file->fd = fd;
  file->path = path;
  *out = file;
  return EFI_SUCCESS;
}

EFI_STATUS host_close(HostFile* file) {
  // Runs while the descriptor still belongs to this file; once closed, its number can be handed to
  // another open.
  host_end_flushes(file);
  host_free_children(file);
  const int result = close(file->fd);
  const int error = errno;
  free(file->path);
  free(file);
  return result == 0 ? EFI_SUCCESS : host_status_from_errno(error);
}

// Creating does not truncate or insist on a new file: an existing one is opened with its contents
// kept.
extern "C" EFI_STATUS ShellOpenFileByName(const CHAR16* file_name, SHELL_FILE_HANDLE* file_handle,
                                          UINT64 open_mode, UINT64) {
  char* path = host_path_from_utf16(file_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  int flags = O_RDONLY;
  if ((open_mode & EFI_FILE_MODE_WRITE) != 0) flags = O_RDWR;
  if ((open_mode & EFI_FILE_MODE_CREATE) != 0) {
    flags |= O_CREAT;
    // Asked before the disk is touched, so an injected failure creates no file.
    if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) {
      free(path);
      *file_handle = nullptr;
      return fault;
    }
  }
  // Spares the system call for a name known to be missing, with the same status that open would
  // have led to.
  if ((flags & O_CREAT) == 0 && host_surely_absent(path)) {
    free(path);
    *file_handle = nullptr;
    return host_status_from_errno(ENOENT);
  }
  // Told before the open rather than after, so there is no moment when the file exists and the
  // record of fresh names has not heard of it.
  if ((flags & O_CREAT) != 0) host_fresh_name_added(path);
  // The firmware opens a directory for writing too (to rename or flush it).
  const bool writable = (flags & O_RDWR) != 0;
  struct stat info;
  // Linux refuses O_RDWR on a directory, so it is opened read-only. The handle is still marked
  // writable below, which lets ShellFlushFile and ShellSetFileInfo accept it.
  if (writable && (flags & O_CREAT) == 0 && stat(path, &info) == 0 && S_ISDIR(info.st_mode))
    flags = O_RDONLY | O_DIRECTORY;
  const EFI_STATUS status = host_open(path, flags, file_handle);
  if (!status_failed(status)) host_file_from(*file_handle)->writable = writable;
  return status;
}

extern "C" BOOLEAN TarnelVolumesAreFat(void) { return 0; }

extern "C" BOOLEAN TarnelListingsFollowCreation(void) { return 0; }

extern "C" EFI_STATUS ShellOpenFileMetaArg(CHAR16* arg, UINT64, EFI_SHELL_FILE_INFO** list_head) {
  char* path = host_path_from_utf16(arg);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  struct stat info;
  const bool absent = host_surely_absent(path);
  // lstat does not follow a link, so a dangling link still counts as found.
  const int result = absent ? -1 : lstat(path, &info);
  // The errno is read before free and matters only when result is not 0.
  const int error = absent ? ENOENT : errno;
  free(path);
  if (result != 0) return host_status_from_errno(error);
  // The list itself is never looked into: a token stands for it.
  *list_head = static_cast<EFI_SHELL_FILE_INFO*>(AllocatePool(1));
  return *list_head != nullptr ? EFI_SUCCESS : host_status_from_errno(ENOMEM);
}

// Clearing the caller's pointer makes a second close do nothing.
extern "C" EFI_STATUS ShellCloseFileMetaArg(EFI_SHELL_FILE_INFO** list_head) {
  if (*list_head != nullptr) FreePool(*list_head);
  *list_head = nullptr;
  return EFI_SUCCESS;
}

// The record is a pool block that the caller gives back with FreePool; any failure returns null.
extern "C" EFI_FILE_INFO* ShellGetFileInfo(SHELL_FILE_HANDLE file_handle) {
  HostFile* file = host_file_from(file_handle);
  struct stat status;
  if (fstat(file->fd, &status) != 0) return nullptr;
  // A Linux file name has at most 255 bytes and no byte yields more than one unit, so 512 leaves
  // ample room.
  CHAR16 name[512];
  const size_t units = host_name_to_utf16(last_component(file->path), name, 512);
  if (units == 0) return nullptr;
  // units includes the terminator: "a.txt" counts 6 units, so 12 bytes follow the fixed fields.
  const UINTN size = offsetof(EFI_FILE_INFO, FileName) + units * sizeof(CHAR16);
  auto* info = static_cast<EFI_FILE_INFO*>(AllocatePool(size));
  if (info == nullptr) return nullptr;
  memset(info, 0, size);
  info->Size = size;
  info->FileSize = S_ISDIR(status.st_mode) ? 0
                                           : static_cast<UINT64>(status.st_size) +
                                                 host_size_shift(last_component(file->path));
  // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse file
  // can show less here than in FileSize.
  info->PhysicalSize = static_cast<UINT64>(status.st_blocks) * 512;
  host_fill_stamp(status, info);
  memcpy(info->FileName, name, units * sizeof(CHAR16));
  return info;
}

// Short reads are joined until the request is filled. Success with a smaller *read_size therefore
// means the end of the file, and after an error *read_size tells how many bytes arrived before it.
extern "C" EFI_STATUS ShellReadFile(SHELL_FILE_HANDLE file_handle, UINTN* read_size, void* buffer) {
  HostFile* file = host_file_from(file_handle);
  UINTN done = 0;
  while (done < *read_size) {
    const ssize_t got = read(file->fd, static_cast<char*>(buffer) + done, *read_size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *read_size = done;
      return host_status_from_errno(errno);
    }
    if (got == 0) break;
    done += static_cast<UINTN>(got);
  }
  *read_size = done;
  return EFI_SUCCESS;
}

constexpr uint64_t kWritebackStep = 8u << 20;

extern "C" EFI_STATUS ShellWriteFile(SHELL_FILE_HANDLE file_handle, UINTN* buffer_size,
                                     void* buffer) {
  HostFile* file = host_file_from(file_handle);
  if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) {
    *buffer_size = 0;
    return fault;
  }
  UINTN done = 0;
  while (done < *buffer_size) {
    const ssize_t put =
        write(file->fd, static_cast<const char*>(buffer) + done, *buffer_size - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno; it is reported as a full disk, since trying again
    // could loop forever.
    if (put <= 0) {
      *buffer_size = done;
      return host_status_from_errno(put < 0 ? errno : ENOSPC);
    }
    done += static_cast<UINTN>(put);
  }
  // The disk takes a large file while the rest is decoded, so that its
  // flush finds little left to write.
  file->unsent += done;
  // With writes of 3 MiB the counter reaches 3, 6 and then 9 MiB; the third write starts the
  // write-back and the count begins again at 0, not at 1.
  if (file->unsent >= kWritebackStep) {
    file->unsent = 0;
    host_begin_writeback(file);
  }
  return EFI_SUCCESS;
}

// To the disk, as the firmware's flush writes its cache through: of a
// directory, its entries (the renames and deletes in it).
extern "C" EFI_STATUS ShellFlushFile(SHELL_FILE_HANDLE file_handle) {
  HostFile* file = host_file_from(file_handle);
  // Returns before the fault is asked for, so flushing a read-only handle does not count as a
  // write.
  if (!file->writable) return EFI_SUCCESS;
  if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) return fault;
  return fsync(file->fd) == 0 ? EFI_SUCCESS : host_status_from_errno(errno);
}

// Descriptors kept for what the program always holds open.
constexpr rlim_t kAlwaysOpen = 16;

// The soft limit is raised to the hard one first, as far as the kernel lets.
extern "C" UINTN TarnelOpenFileRoom(void) {
  // 0 means not worked out yet; every path below stores at least 1, so the limits are read and
  // raised only once.
  static UINTN room = 0;
  if (room != 0) return room;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return room = 1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // When raising fails, the old soft limit stays the basis of the count.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t open = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
  // A limit of 1024 gives 1008, 18 gives 2, and 17 or less gives 1. The comparison also keeps the
  // unsigned subtraction from wrapping below zero.
  return room = open > kAlwaysOpen + 1 ? static_cast<UINTN>(open - kAlwaysOpen) : 1;
}

// Only starts the write-back and reports nothing; ShellFlushFile or TarnelFlushFiles must still
// follow to learn whether the data reached the disk.
extern "C" void TarnelBeginFlush(SHELL_FILE_HANDLE file_handle) {
  HostFile* file = host_file_from(file_handle);
  if (file->writable) host_begin_writeback(file);
}

namespace {

constexpr UINTN kFlushedTogether = 256;

// Up to kFlushedTogether of the files from start on: the fault of each is
// asked for in turn (as ShellFlushFile does), then their fsyncs run at once.
EFI_STATUS flush_some(SHELL_FILE_HANDLE* handles, UINTN start, UINTN count, UINTN* failed) {
  HostFile* files[kFlushedTogether] = {};
  // Null and read-only handles are skipped, so files is packed and this maps back to the caller's
  // index: for null, A, read-only, B it holds 1 and 3.
  UINTN indexes[kFlushedTogether];
  int errors[kFlushedTogether];
  size_t taken = 0;
  EFI_STATUS fault = EFI_SUCCESS;
  UINTN i = start;
  for (; i < start + count; ++i) {
    if (handles[i] == nullptr) continue;
    HostFile* file = host_file_from(handles[i]);
    if (!file->writable) continue;
    // A fault ends the collecting but not the work: the files already taken are still synced, as
    // they would have been one by one, and i stays at the file that failed.
    if (status_failed(fault = host_write_fault())) break;
    files[taken] = file;
    indexes[taken++] = i;
  }
  host_fsync_together(files, taken, errors);
  // A failed sync is reported ahead of the fault, because every file taken stands before index i.
  // The caller thus hears of the earliest failure.
  for (size_t k = 0; k < taken; ++k) {
    if (errors[k] == 0) continue;
    *failed = indexes[k];
    return host_status_from_errno(errors[k]);
  }
  if (status_failed(fault)) *failed = i;
  return fault;
}

}  // namespace

extern "C" EFI_STATUS TarnelFlushFiles(SHELL_FILE_HANDLE* handles, UINTN count, UINTN* failed) {
  // 600 handles go in runs of 256, 256 and 88. The first run that fails ends the loop, so later
  // handles are left unflushed.
  for (UINTN start = 0; start < count; start += kFlushedTogether) {
    const UINTN some = count - start < kFlushedTogether ? count - start : kFlushedTogether;
    const EFI_STATUS status = flush_some(handles, start, some, failed);
    if (status_failed(status)) return status;
  }
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS ShellSetFilePosition(SHELL_FILE_HANDLE file_handle, UINT64 position) {
  HostFile* file = host_file_from(file_handle);
  // off_t is signed, so a larger position would turn negative in the cast.
  if (position > static_cast<UINT64>(INT64_MAX)) return host_status_from_errno(EINVAL);
  if (lseek(file->fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    return host_status_from_errno(errno);
  }
  return EFI_SUCCESS;
}

// The caller's handle is cleared and the file released whatever status comes back, so a failed
// close cannot be tried again.
extern "C" EFI_STATUS ShellCloseFile(SHELL_FILE_HANDLE* file_handle) {
  HostFile* file = host_file_from(*file_handle);
  *file_handle = nullptr;
  if (file == nullptr) return EFI_SUCCESS;
  // The fault is asked for first but does not skip host_close, so the descriptor and memory are
  // released even when a failure is injected; the fault then outranks the status of the close.
  const EFI_STATUS fault = file->writable ? host_write_fault() : EFI_SUCCESS;
  const EFI_STATUS status = host_close(file);
  return status_failed(fault) ? fault : status;
}

// Uses up the handle on every path, including those where the file stays on disk.
extern "C" EFI_STATUS ShellDeleteFile(SHELL_FILE_HANDLE* file_handle) {
  HostFile* file = host_file_from(*file_handle);
  *file_handle = nullptr;
  if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) {
    (void)host_close(file);
    return fault;
  }
  struct stat status;
  // The open descriptor tells which call fits: unlink does not remove directories, and rmdir
  // removes only empty ones.
  const bool directory = fstat(file->fd, &status) == 0 && S_ISDIR(status.st_mode);
  const int result = directory ? rmdir(file->path) : unlink(file->path);
  // Kept before the calls below, which may change errno.
  const int error = errno;
  // Must come before host_close, which frees the path.
  if (result == 0) host_fresh_name_removed(file->path);
  (void)host_close(file);
  return result == 0 ? EFI_SUCCESS : host_status_from_errno(error);
}

extern "C" EFI_STATUS ShellIsDirectory(const CHAR16* dir_name) {
  char* path = host_path_from_utf16(dir_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  struct stat status;
  // stat follows links, so a link to a directory counts as one. Any failure other than memory
  // reads as not found.
  const bool directory =
      !host_surely_absent(path) && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  free(path);
  return directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// A directory that already exists is opened as if just made. If the name belongs to a plain file,
// mkdir gives EEXIST and O_DIRECTORY then makes the open fail with ENOTDIR, which becomes
// EFI_NOT_FOUND.
extern "C" EFI_STATUS ShellCreateDirectory(const CHAR16* directory_name,
                                           SHELL_FILE_HANDLE* file_handle) {
  char* path = host_path_from_utf16(directory_name);
  if (path == nullptr) return host_status_from_errno(ENOMEM);
  if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) {
    free(path);
    *file_handle = nullptr;
    return fault;
  }
  host_fresh_name_added(path);
  if (mkdir(path, 0755) == 0) {
    // Only for a directory made by this very call, which is known to be empty; one that was there
    // before may hold anything. It also has to precede host_open, which takes over path.
    host_fresh_directory_made(path);
  } else if (errno != EEXIST) {
    const int error = errno;
    free(path);
    return host_status_from_errno(error);
  }
  return host_open(path, O_RDONLY | O_DIRECTORY, file_handle);
}

namespace {

// The name a record carries, as an OS name.
char* record_name(const EFI_FILE_INFO* info) {
  const size_t units = (info->Size - offsetof(EFI_FILE_INFO, FileName)) / sizeof(CHAR16);
  CHAR16* name = static_cast<CHAR16*>(malloc((units + 1) * sizeof(CHAR16)));
  if (name == nullptr) return nullptr;
  memcpy(name, info->FileName, units * sizeof(CHAR16));
  // The record's name need not end in a terminator, so one is added; a second one does no harm.
  name[units] = 0;
  char* converted = host_path_from_utf16(name);
  free(name);
  return converted;
}

// Like the FAT driver, a rename never replaces what is there.
int rename_without_replacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These two errors can mean that the file system or kernel does not know the flag, so the check
  // is made by hand below; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat status;
  // lstat makes a dangling link at the new name count as taken too.
  if (lstat(to, &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

}  // namespace

// Of the record only Size and FileName are used: the call renames the file within its own
// directory.
extern "C" EFI_STATUS ShellSetFileInfo(SHELL_FILE_HANDLE file_handle, EFI_FILE_INFO* file_info) {
  HostFile* file = host_file_from(file_handle);
  if (file_info->Size <= offsetof(EFI_FILE_INFO, FileName)) return EFI_INVALID_PARAMETER;
  if (!file->writable) return EFI_ACCESS_DENIED;
  char* name = record_name(file_info);
  if (name == nullptr) return host_status_from_errno(ENOMEM);
  // record_name has already turned backslashes into slashes, so this one test refuses both and
  // keeps the file from moving to another directory.
  if (name[0] == '\0' || strchr(name, '/') != nullptr) {
    free(name);
    return EFI_INVALID_PARAMETER;
  }
  const char* old_name = last_component(file->path);
  // An unchanged name has to stop here: the rename below refuses a target that exists, and here
  // that would be the file itself.
  if (strcmp(name, old_name) == 0) {
    free(name);
    return EFI_SUCCESS;
  }
  if (const EFI_STATUS fault = host_write_fault(); status_failed(fault)) {
    free(name);
    return fault;
  }
  // The length includes the slash: for "/a/b.txt" it is 3, so "/a/" is copied and "c.txt" with its
  // terminator completes "/a/c.txt".
  const size_t directory_length = static_cast<size_t>(old_name - file->path);
  const size_t name_length = strlen(name);
  char* new_path = static_cast<char*>(malloc(directory_length + name_length + 1));
  if (new_path == nullptr) {
    free(name);
    return host_status_from_errno(ENOMEM);
  }
  memcpy(new_path, file->path, directory_length);
  memcpy(new_path + directory_length, name, name_length + 1);
  free(name);
  host_fresh_name_added(new_path);
  if (rename_without_replacing(file->path, new_path) != 0) {
    const int error = errno;
    // The name turned out to be taken, so what was noted about its directory is dropped.
    if (error == EEXIST) host_fresh_forget_parent(new_path);
    free(new_path);
    return host_status_from_errno(error);
  }
  host_fresh_name_removed(file->path);
  // The path changes only after the rename succeeded; until then the handle keeps the old one,
  // which deletes and later renames rely on.
  free(file->path);
  file->path = new_path;
  return EFI_SUCCESS;
}
