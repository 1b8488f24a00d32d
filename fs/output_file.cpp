#include "fs/output_file.h"

#include "fs/file_steps.h"
#include "fs/utf8_path.h"
#include "fs/working_names.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

int fail_write(const char* path, EFI_STATUS status) {
  return fail_status(status, "cannot write %s", path);
}

int fail_replace(const char* path, EFI_STATUS status) {
  return fail_status(status, "cannot replace %s", path);
}

// The first slot whose record and temporary names are both free; the old
// copy's name is taken by a rename, which never replaces what is there.
int take_slot(OutputFile* file, HeapPtr<char>* temporary) {
  for (unsigned slot = 0; slot < kWorkingSlots; ++slot) {
    HeapPtr<char> record(working_path(file->path, slot, WorkingKind::record));
    HeapPtr<char> temp(working_path(file->path, slot, WorkingKind::temporary));
    if (!record || !temp) return 1;
    bool record_free = false;
    bool temp_free = false;
    if (path_is_free(record.get(), file->path, &record_free) != 0) return 1;
    if (!record_free) continue;
    if (path_is_free(temp.get(), file->path, &temp_free) != 0) return 1;
    if (!temp_free) continue;
    file->slot = slot;
    file->record_path = record.release();
    *temporary = static_cast<HeapPtr<char>&&>(temp);
    return 0;
  }
  return fail_format("no free temporary name beside %s", file->path);
}

// A rename or delete that happened is flushed, or the step failed.
EFI_STATUS flushed(EFI_STATUS status, const OutputFile* file) {
  return status_failed(status) ? status : flush_directory(file->directory);
}

// Puts the new file back under its temporary name and the old one back
// under its own, as far as the steps went.
void undo_replacement(OutputFile* file, const char* old_copy, bool new_in_place) {
  KeptError kept;
  EFI_STATUS status = EFI_SUCCESS;
  if (new_in_place) {
    if (rename_open_file(file->handle, last_component(file->temporary_path), &status) != 0 ||
        status_failed(flushed(status, file)))
      return;
  }
  if (rename_file(old_copy, last_component(file->path), &status) == 0)
    (void)flushed(status, file);
}

// Steps 3 to 5 over a file that exists, once the record says the new one
// is complete.
int replace_existing(OutputFile* file) {
  HeapPtr<char> old_copy(working_path(file->path, file->slot, WorkingKind::old_copy));
  if (!old_copy) return 1;
  if (mark_working_record_complete(file->record, file->path) != 0) return 1;
  EFI_STATUS status = EFI_SUCCESS;
  if (rename_file(file->path, last_component(old_copy.get()), &status) != 0) return 1;
  if (status_failed(status)) return fail_replace(file->path, status);
  if (status_failed(status = flush_directory(file->directory))) {
    const int result = fail_replace(file->path, status);
    undo_replacement(file, old_copy.get(), false);
    return result;
  }
  if (rename_open_file(file->handle, last_component(file->path), &status) != 0 ||
      status_failed(status)) {
    const int result = status_failed(status) ? fail_replace(file->path, status) : 1;
    undo_replacement(file, old_copy.get(), false);
    return result;
  }
  if (status_failed(status = flush_directory(file->directory))) {
    const int result = fail_replace(file->path, status);
    undo_replacement(file, old_copy.get(), true);
    return result;
  }
  const int deleted = delete_file(old_copy.get(), &status);
  if (deleted == 0 && !status_failed(status)) {
    // Past undoing: the flush that follows the record's removal writes
    // this one through as well, or fails the commit.
    (void)flush_directory(file->directory);
    return 0;
  }
  const int result = deleted != 0 ? 1
                                  : fail_status(status, "cannot remove the old copy of %s", file->path);
  undo_replacement(file, old_copy.get(), true);
  return result;
}

// Step 6: the replacement is done once its record is gone.
int remove_record(OutputFile* file) {
  const EFI_STATUS status = flushed(ShellDeleteFile(&file->record), file);
  file->record = nullptr;
  if (status_failed(status))
    return fail_status(status, "cannot remove %s", file->record_path);
  free(file->record_path);
  file->record_path = nullptr;
  return 0;
}

}  // namespace

int output_begin(OutputFile* file, const char* path) {
  *file = OutputFile{};
  const size_t length = strlen(path);
  file->path = static_cast<char*>(malloc(length + 1));
  if (file->path == nullptr) return fail("out of memory for a temporary path");
  memcpy(file->path, path, length + 1);
  PathKind kind = PathKind::absent;
  if (path_kind(path, &kind) != 0) return 1;
  if (kind == PathKind::directory) return fail_format("output path is a directory: %s", path);
  if (kind == PathKind::file) {
    ShellFile existing;
    EFI_STATUS status = EFI_SUCCESS;
    if (open_for_change(path, existing.out(), &status) != 0) return 1;
    if (status_failed(status)) return fail_replace(path, status);
  }
  if (open_directory_of(path, &file->directory) != 0) return 1;
  HeapPtr<char> temporary;
  if (take_slot(file, &temporary) != 0) return 1;
  if (write_working_record(file->record_path, last_component(path), path, &file->record) != 0)
    return 1;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(temporary.get()));
  if (!name) return 1;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), &file->handle, kCreate, 0);
  if (status_failed(status)) {
    file->handle = nullptr;
    return fail_write(path, status);
  }
  file->temporary_path = temporary.release();
  file->target_was_absent = kind == PathKind::absent;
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
// after a failure needs nothing that could fail for want of memory. A path
// that was free at the start is taken by a plain rename; when that fails
// (the name was taken since, or the rename failed) the full commit tells
// the cases apart. A new file whose name cannot be flushed is removed by
// output_abandon like a temporary one: the path was free.
int output_commit(OutputFile* file) {
  EFI_STATUS status = ShellFlushFile(file->handle);
  if (status_failed(status)) return fail_write(file->path, status);
  const char* name = last_component(file->path);
  bool renamed = false;
  if (file->target_was_absent) {
    KeptError kept;
    renamed = rename_open_file(file->handle, name, &status) == 0 && !status_failed(status);
  }
  if (!renamed) {
    PathKind kind = PathKind::absent;
    if (path_kind(file->path, &kind) != 0) return 1;
    if (kind == PathKind::directory)
      return fail_format("output path is a directory: %s", file->path);
    if (kind == PathKind::file) {
      if (replace_existing(file) != 0) return 1;
    } else {
      if (rename_open_file(file->handle, name, &status) != 0) return 1;
      if (status_failed(status)) return fail_write(file->path, status);
      renamed = true;
    }
  }
  if (renamed && status_failed(status = flush_directory(file->directory)))
    return fail_write(file->path, status);
  file->committed = true;
  // Flushed and in place: what the close says changes nothing on disk.
  (void)ShellCloseFile(&file->handle);
  file->handle = nullptr;
  return remove_record(file);
}

void output_abandon(OutputFile* file) {
  KeptError kept;
  if (file->handle != nullptr) {
    // The Shell closes the handle whether or not the delete succeeds.
    if (!file->committed) {
      (void)flushed(ShellDeleteFile(&file->handle), file);
    } else {
      (void)ShellCloseFile(&file->handle);
    }
  }
  if (file->record != nullptr) (void)flushed(ShellDeleteFile(&file->record), file);
  if (file->directory != nullptr) (void)ShellCloseFile(&file->directory);
  free(file->record_path);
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
