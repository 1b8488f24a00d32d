#include "fs/new_file_batch.h"

#include "fs/file_steps.h"
#include "fs/utf8_path.h"
#include "fs/working_names.h"
#include "ground/copy_text.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

bool in_directory(const NewFileBatch* batch, const char* path) {
  const size_t length = directory_prefix_length(path);
  return strlen(batch->directory_prefix) == length &&
         memcmp(batch->directory_prefix, path, length) == 0;
}

// Whether slot's record and temporary names are both free.
int slot_is_free(const char* path, unsigned slot, bool* free) {
  HeapPtr<char> record(working_path(path, slot, WorkingKind::record));
  HeapPtr<char> temporary(working_path(path, slot, WorkingKind::temporary));
  if (!record || !temporary) return 1;
  if (path_is_free(record.get(), path, free) != 0) return 1;
  if (*free && path_is_free(temporary.get(), path, free) != 0) return 1;
  return 0;
}

// The first run of free slots of the full span, or else the longest one.
int take_slots(NewFileBatch* batch, const char* path) {
  unsigned best = 0;
  unsigned best_span = 0;
  unsigned run = 0;
  for (unsigned slot = 0; slot < kWorkingSlots && best_span < kBatchSpan; ++slot) {
    bool free = false;
    if (slot_is_free(path, slot, &free) != 0) return 1;
    run = free ? run + 1 : 0;
    if (run > best_span) {
      best_span = run;
      best = slot + 1 - run;
    }
  }
  if (best_span == 0) return fail_format("no free temporary name beside %s", path);
  batch->slot = best;
  batch->span = best_span;
  return 0;
}

int open_batch(NewFileBatch* batch, const char* path) {
  HeapPtr<char> prefix = copy_text(path, directory_prefix_length(path));
  if (!prefix) return fail("out of memory for a temporary path");
  if (open_directory_of(path, &batch->directory) != 0) return 1;
  if (take_slots(batch, path) != 0) return 1;
  HeapPtr<char> record(working_path(path, batch->slot, WorkingKind::record));
  if (!record) return 1;
  if (write_batch_record(record.get(), batch->span, path, &batch->record) != 0) return 1;
  batch->record_path = record.release();
  batch->directory_prefix = prefix.release();
  return 0;
}

// The record goes last: until then a cut leaves what the next run settles.
// Its deletion needs no flush of its own: a record whose files are all in
// place is only removed by that run.
void close_batch(NewFileBatch* batch) {
  KeptError kept;
  if (batch->record != nullptr) (void)ShellDeleteFile(&batch->record);
  if (batch->directory != nullptr) (void)ShellCloseFile(&batch->directory);
  free(batch->record_path);
  free(batch->directory_prefix);
  *batch = NewFileBatch{};
}

// Whether a temporary was there to remove.
bool drop_file(BatchedFile* file) {
  const bool removed = file->handle != nullptr;
  if (removed) (void)ShellDeleteFile(&file->handle);
  free(file->path);
  free(file->temporary_path);
  *file = BatchedFile{};
  return removed;
}

// Renames the first count held files, in order, each announced once in place.
int place_files(NewFileBatch* batch, unsigned count,
                int (*placed)(void* context, uint64_t tag, const char* path), void* context) {
  for (unsigned i = 0; i < count; ++i) {
    BatchedFile* file = &batch->files[i];
    EFI_STATUS status = EFI_SUCCESS;
    if (rename_open_file(file->handle, last_component(file->path), &status) != 0) return 1;
    if (status_failed(status)) return fail_status(status, "cannot write %s", file->path);
    // Flushed and in place: what the close says changes nothing on disk.
    (void)ShellCloseFile(&file->handle);
    if (placed(context, file->tag, file->path) != 0) return 1;
    free(file->temporary_path);
    file->temporary_path = nullptr;
  }
  return 0;
}

}  // namespace

bool batch_takes(const NewFileBatch* batch, const char* path) {
  if (batch->directory_prefix == nullptr) return true;
  if (batch->held >= batch->span || !in_directory(batch, path)) return false;
  for (unsigned i = 0; i < batch->held; ++i) {
    if (strcmp(batch->files[i].path, path) == 0) return false;
  }
  return true;
}

int batch_begin_file(NewFileBatch* batch, OutputFile* file, const char* path, bool* joined) {
  *joined = false;
  *file = OutputFile{};
  if (!batch_takes(batch, path)) return 0;
  PathKind kind = PathKind::absent;
  if (path_kind(path, &kind) != 0) return 1;
  if (kind != PathKind::absent) return 0;
  if (batch->directory_prefix == nullptr && open_batch(batch, path) != 0) return 1;
  HeapPtr<char> copy = copy_text(path);
  if (!copy) return fail("out of memory for a temporary path");
  HeapPtr<char> temporary(working_path(path, batch->slot + batch->held, WorkingKind::temporary));
  if (!temporary) return 1;
  PoolPtr<CHAR16> name(utf8_path_to_utf16(temporary.get()));
  if (!name) return 1;
  const EFI_STATUS status = ShellOpenFileByName(name.get(), &file->handle, kCreate, 0);
  if (status_failed(status)) {
    file->handle = nullptr;
    return fail_status(status, "cannot write %s", path);
  }
  file->path = copy.release();
  file->temporary_path = temporary.release();
  file->target_was_absent = true;
  *joined = true;
  return 0;
}

void batch_hold(NewFileBatch* batch, OutputFile* file, uint64_t tag) {
  TarnelBeginFlush(file->handle);
  batch->files[batch->held++] = BatchedFile{file->path, file->temporary_path, file->handle, tag};
  *file = OutputFile{};
}

int batch_commit(NewFileBatch* batch,
                 int (*placed)(void* context, uint64_t tag, const char* path), void* context) {
  if (batch->directory_prefix == nullptr) return 0;
  SHELL_FILE_HANDLE handles[kBatchSpan];
  for (unsigned i = 0; i < batch->held; ++i) handles[i] = batch->files[i].handle;
  UINTN failed = batch->held;
  const EFI_STATUS flushed = TarnelFlushFiles(handles, batch->held, &failed);
  int result = place_files(batch, static_cast<unsigned>(failed), placed, context);
  if (result == 0 && status_failed(flushed))
    result = fail_status(flushed, "cannot write %s", batch->files[failed].path);
  if (result == 0) {
    const EFI_STATUS status = flush_directory(batch->directory);
    if (status_failed(status) && batch->held > 0)
      result = fail_status(status, "cannot write %s", batch->files[batch->held - 1].path);
  }
  if (result == 0) {
    // The one failure after which the files are all in place.
    const EFI_STATUS status = ShellDeleteFile(&batch->record);
    if (status_failed(status)) result = fail_status(status, "cannot remove %s", batch->record_path);
  }
  batch_abandon(batch);
  return result;
}

void batch_abandon(NewFileBatch* batch) {
  KeptError kept;
  bool removed = false;
  for (unsigned i = 0; i < batch->held; ++i) removed |= drop_file(&batch->files[i]);
  batch->held = 0;
  // The removals reach the disk before the record that marks them ours goes.
  if (removed) (void)flush_directory(batch->directory);
  close_batch(batch);
}
