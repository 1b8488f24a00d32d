#include "fs/output_file.h"

#include "fs/separators.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;
// Temporary and old-copy names: the final path and ".tarnelN".
constexpr unsigned kNameTries = 100;
constexpr size_t kSuffixRoom = 16;

int fail_write(const char* path, EFI_STATUS status) {
  return fail_format("cannot write %s: %s", path, status_text(status));
}

int fail_replace(const char* path, EFI_STATUS status) {
  return fail_format("cannot replace %s: %s", path, status_text(status));
}

// The last component: what a rename within the directory names.
const char* last_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (is_path_separator(*p) || *p == ':') start = p + 1;
  }
  return start;
}

enum class Kind { absent, file, directory };

// What is at path now. 1 after set_error when that cannot be told.
int kind_of(const char* path, Kind* kind) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  if (!status_failed(ShellIsDirectory(name.get()))) {
    *kind = Kind::directory;
    return 0;
  }
  ShellFile probe;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), probe.out(), EFI_FILE_MODE_READ, 0);
  if (status == EFI_NOT_FOUND) {
    *kind = Kind::absent;
    return 0;
  }
  if (status_failed(status)) return fail_write(path, status);
  *kind = Kind::file;
  return 0;
}

// A malloc copy of path with suffix ".tarnelN" that names nothing yet.
[[nodiscard]] char* free_name_beside(const char* path, unsigned* next) {
  const size_t length = strlen(path);
  char* candidate = static_cast<char*>(malloc(length + kSuffixRoom));
  if (candidate == nullptr) {
    set_error("out of memory for a temporary path");
    return nullptr;
  }
  for (; *next < kNameTries; ++*next) {
    snprintf(candidate, length + kSuffixRoom, "%s.tarnel%u", path, *next);
    PoolPtr<CHAR16> name(utf8_path_to_utf16(candidate));
    if (!name) break;
    ShellFile probe;
    const EFI_STATUS status = ShellOpenFileByName(name.get(), probe.out(), EFI_FILE_MODE_READ, 0);
    if (status == EFI_NOT_FOUND) {
      ++*next;
      return candidate;
    }
    if (status_failed(status)) {
      set_error_format("cannot write %s: %s", path, status_text(status));
      break;
    }
  }
  if (*next >= kNameTries) set_error_format("no free temporary name beside %s", path);
  free(candidate);
  return nullptr;
}

int open_existing(const char* path, ShellFile* file, EFI_STATUS* status) {
  PoolPtr<CHAR16> name(utf8_path_to_utf16(path));
  if (!name) return 1;
  *status = ShellOpenFileByName(name.get(), file->out(), kReadWrite, 0);
  return 0;
}

// Renames the open file to the last component of to, in its directory.
// 1 after set_error when the rename cannot be asked for; a refused one comes
// back in status.
int rename_handle(SHELL_FILE_HANDLE handle, const char* to, EFI_STATUS* status) {
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(handle));
  if (!info) return fail_format("cannot read the file information of %s", to);
  PoolPtr<CHAR16> wide(utf8_path_to_utf16(last_component(to)));
  if (!wide) return 1;
  size_t units = 0;
  while (wide.get()[units] != 0) ++units;
  const UINTN size = offsetof(EFI_FILE_INFO, FileName) + (units + 1) * sizeof(CHAR16);
  PoolPtr<EFI_FILE_INFO> renamed(static_cast<EFI_FILE_INFO*>(AllocatePool(size)));
  if (!renamed) return fail("out of memory while renaming a file");
  memcpy(renamed.get(), info.get(), offsetof(EFI_FILE_INFO, FileName));
  renamed->Size = size;
  memcpy(renamed->FileName, wide.get(), (units + 1) * sizeof(CHAR16));
  *status = ShellSetFileInfo(handle, renamed.get());
  return 0;
}

// The same for a file that is not open. Once SetInfo has renamed, the
// rename stands whatever the close says.
int rename_path(const char* from, const char* to, EFI_STATUS* status) {
  ShellFile file;
  if (open_existing(from, &file, status) != 0) return 1;
  if (status_failed(*status)) return 0;
  return rename_handle(file.get(), to, status);
}

// Undoing after a failure may fail as well; the first message is the one
// that tells what happened.
class KeptMessage {
 public:
  KeptMessage() { memcpy(saved_, last_error_text(), strlen(last_error_text()) + 1); }
  KeptMessage(const KeptMessage&) = delete;
  KeptMessage& operator=(const KeptMessage&) = delete;
  ~KeptMessage() {
    const size_t prefix = sizeof(kProgramPrefix) - 1;
    if (strcmp(saved_, last_error_text()) == 0 || strncmp(saved_, kProgramPrefix, prefix) != 0)
      return;
    set_error(saved_ + prefix);
  }

 private:
  char saved_[kLastErrorBufferSize];
};

// Puts the open temporary file in place of a file that exists: the old one
// steps aside under a free name first, and comes back if the new one cannot
// take its place or the old copy cannot be removed.
int replace_existing(OutputFile* file) {
  unsigned next = 0;
  HeapPtr<char> old_copy(free_name_beside(file->path, &next));
  if (!old_copy) return 1;
  EFI_STATUS status = EFI_SUCCESS;
  if (rename_path(file->path, old_copy.get(), &status) != 0) return 1;
  if (status_failed(status)) return fail_replace(file->path, status);
  int result = 0;
  if (rename_handle(file->handle, file->path, &status) != 0 || status_failed(status)) {
    result = status_failed(status) ? fail_replace(file->path, status) : 1;
  } else {
    ShellFile old_file;
    const int opened = open_existing(old_copy.get(), &old_file, &status);
    if (opened == 0 && !status_failed(status)) {
      status = ShellDeleteFile(old_file.out());
      old_file.forget();
      if (!status_failed(status)) return 0;
    }
    result = opened != 0 ? 1
                         : fail_format("cannot remove the old copy of %s: %s", file->path,
                                       status_text(status));
    KeptMessage kept;
    EFI_STATUS undone = EFI_SUCCESS;
    if (rename_handle(file->handle, file->temporary_path, &undone) != 0 || status_failed(undone))
      return result;
  }
  KeptMessage kept;
  EFI_STATUS restored = EFI_SUCCESS;
  (void)rename_path(old_copy.get(), file->path, &restored);
  return result;
}

}  // namespace

int output_begin(OutputFile* file, const char* path) {
  *file = OutputFile{};
  const size_t length = strlen(path);
  file->path = static_cast<char*>(malloc(length + 1));
  if (file->path == nullptr) return fail("out of memory for a temporary path");
  memcpy(file->path, path, length + 1);
  Kind kind = Kind::absent;
  if (kind_of(path, &kind) != 0) return 1;
  if (kind == Kind::directory) return fail_format("output path is a directory: %s", path);
  if (kind == Kind::file) {
    ShellFile existing;
    EFI_STATUS status = EFI_SUCCESS;
    if (open_existing(path, &existing, &status) != 0) return 1;
    if (status_failed(status)) return fail_replace(path, status);
  }
  unsigned next = 0;
  HeapPtr<char> temporary(free_name_beside(path, &next));
  if (!temporary) return 1;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(temporary.get()));
  if (!name) return 1;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), &file->handle, kCreate, 0);
  if (status_failed(status)) {
    file->handle = nullptr;
    return fail_write(path, status);
  }
  file->temporary_path = temporary.release();
  file->target_was_absent = kind == Kind::absent;
  return 0;
}

int output_write(OutputFile* file, const void* data, uint64_t size) {
  if (size == 0) return 0;
  UINTN written = size;
  const EFI_STATUS status = ShellWriteFile(file->handle, &written, const_cast<void*>(data));
  if (status_failed(status)) return fail_write(file->path, status);
  if (written != size) {
    return fail_format("cannot write %s: %llu of %llu bytes written", file->path,
                       static_cast<unsigned long long>(written),
                       static_cast<unsigned long long>(size));
  }
  return 0;
}

int output_write_at(OutputFile* file, uint64_t offset, const void* data, uint64_t size) {
  const EFI_STATUS status = ShellSetFilePosition(file->handle, offset);
  if (status_failed(status)) return fail_write(file->path, status);
  return output_write(file, data, size);
}

// The temporary file stays open until it is in place, so that removing it
// after a failure needs nothing that could fail for want of memory.
// Puts the flushed temporary file in place of a path that was free when it
// was made. False when the rename did not happen: the name was taken since,
// or the rename failed, which the full commit then tells apart.
bool renamed_into_free_name(OutputFile* file) {
  if (!file->target_was_absent) return false;
  EFI_STATUS status = EFI_SUCCESS;
  KeptMessage kept;
  return rename_handle(file->handle, file->path, &status) == 0 && !status_failed(status);
}

int output_commit(OutputFile* file) {
  const EFI_STATUS flushed = ShellFlushFile(file->handle);
  if (status_failed(flushed)) return fail_write(file->path, flushed);
  if (renamed_into_free_name(file)) {
    file->committed = true;
    (void)ShellCloseFile(&file->handle);
    file->handle = nullptr;
    return 0;
  }
  Kind kind = Kind::absent;
  if (kind_of(file->path, &kind) != 0) return 1;
  if (kind == Kind::directory) return fail_format("output path is a directory: %s", file->path);
  if (kind == Kind::file) {
    if (replace_existing(file) != 0) return 1;
  } else {
    EFI_STATUS status = EFI_SUCCESS;
    if (rename_handle(file->handle, file->path, &status) != 0) return 1;
    if (status_failed(status)) return fail_write(file->path, status);
  }
  file->committed = true;
  // Flushed and in place: what the close says changes nothing on disk.
  (void)ShellCloseFile(&file->handle);
  file->handle = nullptr;
  return 0;
}

void output_abandon(OutputFile* file) {
  KeptMessage kept;
  if (file->handle != nullptr) {
    // The Shell closes the handle whether or not the delete succeeds.
    if (!file->committed) {
      (void)ShellDeleteFile(&file->handle);
    } else {
      (void)ShellCloseFile(&file->handle);
    }
  }
  free(file->temporary_path);
  free(file->path);
  *file = OutputFile{};
}

int write_output_file(const char* path, const void* data, uint64_t size) {
  ScopedRecord<OutputFile, output_abandon> file;
  if (output_begin(file.get(), path) != 0) return 1;
  if (output_write(file.get(), data, size) != 0) return 1;
  return output_commit(file.get());
}
