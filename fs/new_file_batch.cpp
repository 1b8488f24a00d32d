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
constexpr unsigned kNone = ~0u;

unsigned find_directory(const NewFileBatch* batch, const char* path) {
  const size_t length = directory_prefix_length(path);
  for (unsigned i = 0; i < batch->directory_count; ++i) {
    const char* prefix = batch->directories[i].prefix;
    if (strlen(prefix) == length && memcmp(prefix, path, length) == 0) return i;
  }
  return kNone;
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

// The first run of wanted free slots, or else the longest one.
int take_slots(BatchDirectory* directory, const char* path, unsigned wanted) {
  unsigned best = 0;
  unsigned best_span = 0;
  unsigned run = 0;
  for (unsigned slot = 0; slot < kWorkingSlots && best_span < wanted; ++slot) {
    bool free = false;
    if (slot_is_free(path, slot, &free) != 0) return 1;
    run = free ? run + 1 : 0;
    if (run > best_span) {
      best_span = run;
      best = slot + 1 - run;
    }
  }
  if (best_span == 0) return fail_format("no free temporary name beside %s", path);
  directory->slot = best;
  directory->span = best_span;
  return 0;
}

// Whether the directory of path shows the record of one already in the
// batch: the same directory under another name (a link, or letter case on
// FAT), whose slots must not be taken twice.
int is_batch_directory(const NewFileBatch* batch, const char* path, bool* seen) {
  *seen = false;
  for (unsigned i = 0; i < batch->directory_count && !*seen; ++i) {
    HeapPtr<char> record(beside(path, last_component(batch->directories[i].record_path)));
    if (!record) return 1;
    bool free = false;
    if (path_is_free(record.get(), path, &free) != 0) return 1;
    *seen = !free;
  }
  return 0;
}

// Takes the directory of path in with slots for wanted files: its record
// written, unless it is one of the batch's under another name (*index
// kNone then).
int take_directory(NewFileBatch* batch, const char* path, unsigned wanted, unsigned* index) {
  *index = kNone;
  bool seen = false;
  if (is_batch_directory(batch, path, &seen) != 0) return 1;
  if (seen) return 0;
  BatchDirectory* directory = &batch->directories[batch->directory_count];
  *directory = BatchDirectory{};
  HeapPtr<char> prefix = copy_text(path, directory_prefix_length(path));
  if (!prefix) return fail("out of memory for a temporary path");
  ShellFile opened;
  if (open_directory_of(path, opened.out()) != 0) return 1;
  if (take_slots(directory, path, wanted) != 0) return 1;
  HeapPtr<char> record(working_path(path, directory->slot, WorkingKind::record));
  if (!record) return 1;
  if (write_batch_record(record.get(), directory->span, path, &directory->record) != 0) return 1;
  directory->record_path = record.release();
  directory->prefix = prefix.release();
  directory->directory = opened.get();
  opened.forget();
  *index = batch->directory_count++;
  return 0;
}

// The records not flushed yet, all at once: before any temporary of their
// slots is made.
int flush_records(NewFileBatch* batch) {
  SHELL_FILE_HANDLE handles[kBatchDirectories];
  unsigned indexes[kBatchDirectories];
  UINTN count = 0;
  for (unsigned i = 0; i < batch->directory_count; ++i) {
    if (batch->directories[i].record_flushed) continue;
    handles[count] = batch->directories[i].record;
    indexes[count++] = i;
  }
  UINTN failed = 0;
  const EFI_STATUS status = TarnelFlushFiles(handles, count, &failed);
  if (status_failed(status))
    return fail_status(status, "cannot write %s", batch->directories[indexes[failed]].record_path);
  for (UINTN k = 0; k < count; ++k) batch->directories[indexes[k]].record_flushed = true;
  return 0;
}

// Whether more handles may open beside the batch's: each held file keeps
// its temporary open, each directory itself and its record. The files an
// expected directory waits for stay counted once they join.
bool has_handle_room(const NewFileBatch* batch, UINTN more) {
  const UINTN open = batch->held + 2u * batch->directory_count;
  return open + more <= TarnelOpenFileRoom();
}

int take_held_files(NewFileBatch* batch) {
  if (batch->held_files != nullptr) return 0;
  batch->held_files = static_cast<BatchFiles*>(calloc(1, sizeof(BatchFiles)));
  return batch->held_files == nullptr ? fail("out of memory for a batch of new files") : 0;
}

// Whether a temporary was there to remove.
bool drop_file(BatchedFile* file, SHELL_FILE_HANDLE* handle) {
  const bool removed = *handle != nullptr;
  if (removed) (void)ShellDeleteFile(handle);
  free(file->path);
  free(file->temporary_path);
  *file = BatchedFile{};
  return removed;
}

// Renames the first count held files, in order, each announced once in place.
int place_files(NewFileBatch* batch, unsigned count,
                int (*placed)(void* context, uint64_t tag, const char* path), void* context) {
  for (unsigned i = 0; i < count; ++i) {
    BatchedFile* file = &batch->held_files->files[i];
    SHELL_FILE_HANDLE* handle = &batch->held_files->handles[i];
    if (*handle == nullptr) {
      if (placed(context, file->tag, file->path) != 0) return 1;
      continue;
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (rename_open_file(*handle, last_component(file->path), &status) != 0) return 1;
    if (status_failed(status)) return fail_status(status, "cannot write %s", file->path);
    // Flushed and in place: what the close says changes nothing on disk.
    (void)ShellCloseFile(handle);
    if (placed(context, file->tag, file->path) != 0) return 1;
    free(file->temporary_path);
    file->temporary_path = nullptr;
  }
  return 0;
}

// The renames of each directory reach the disk, all flushed at once.
int flush_directories(NewFileBatch* batch) {
  SHELL_FILE_HANDLE handles[kBatchDirectories];
  for (unsigned i = 0; i < batch->directory_count; ++i)
    handles[i] = batch->directories[i].directory;
  UINTN failed = 0;
  const EFI_STATUS status = TarnelFlushFiles(handles, batch->directory_count, &failed);
  if (!status_failed(status)) return 0;
  const char* shown = batch->directories[failed].prefix;
  for (unsigned i = 0; i < batch->held; ++i) {
    if (batch->held_files->files[i].directory == failed) shown = batch->held_files->files[i].path;
  }
  return fail_status(status, "cannot write %s", shown);
}

// The one failure after which the files are all in place. Their deletions
// need no flush of their own: a record whose files are all in place is
// only removed by the next run.
int remove_records(NewFileBatch* batch) {
  for (unsigned i = 0; i < batch->directory_count; ++i) {
    BatchDirectory* directory = &batch->directories[i];
    const EFI_STATUS status = ShellDeleteFile(&directory->record);
    if (status_failed(status))
      return fail_status(status, "cannot remove %s", directory->record_path);
  }
  return 0;
}

}  // namespace

bool batch_is_empty(const NewFileBatch* batch) {
  return batch->held == 0 && batch->directory_count == 0;
}

int batch_expect_directory(NewFileBatch* batch, const char* path, unsigned files, bool* taken) {
  *taken = false;
  if (batch->directory_count >= kBatchDirectories || find_directory(batch, path) != kNone) return 0;
  if (!has_handle_room(batch, batch->expected + 2 + files)) return 0;
  unsigned index = kNone;
  if (take_directory(batch, path, files, &index) != 0) return 1;
  if (index == kNone) return 0;
  batch->expected += files;
  *taken = true;
  return 0;
}

int batch_hold_line(NewFileBatch* batch, const char* path, uint64_t tag, bool* held) {
  *held = false;
  if (batch->held >= kBatchFiles) return 0;
  if (take_held_files(batch) != 0) return 1;
  HeapPtr<char> copy = copy_text(path);
  if (!copy) return fail("out of memory for a batch of new files");
  batch->held_files->files[batch->held] = BatchedFile{copy.release(), nullptr, tag, kNone};
  batch->held_files->handles[batch->held++] = nullptr;
  *held = true;
  return 0;
}

bool batch_takes(const NewFileBatch* batch, const char* path, uint64_t size) {
  if (batch_is_empty(batch)) return true;
  if (batch->held >= kBatchFiles) return false;
  if (batch->held > 0 && size > kBatchBytes - batch->bytes) return false;
  const unsigned index = find_directory(batch, path);
  // A file in a new directory opens all three.
  if (!has_handle_room(batch, index == kNone ? 3 : 1)) return false;
  if (index == kNone) return batch->directory_count < kBatchDirectories;
  const BatchDirectory& directory = batch->directories[index];
  if (directory.used >= directory.span) return false;
  for (unsigned i = 0; i < batch->held; ++i) {
    const BatchedFile& file = batch->held_files->files[i];
    if (file.directory == index && strcmp(file.path, path) == 0) return false;
  }
  return true;
}

bool batch_has_directory(const NewFileBatch* batch, const char* path) {
  return find_directory(batch, path) != kNone;
}

int batch_begin_file(NewFileBatch* batch, OutputFile* file, const char* path, uint64_t size,
                     unsigned expected, bool* joined) {
  *joined = false;
  *file = OutputFile{};
  if (!batch_takes(batch, path, size)) return 0;
  PathKind kind = PathKind::absent;
  if (path_kind(path, &kind) != 0) return 1;
  if (kind != PathKind::absent) return 0;
  if (take_held_files(batch) != 0) return 1;
  unsigned index = find_directory(batch, path);
  const unsigned room = kBatchFiles - batch->held;
  const unsigned wanted = expected == 0 ? 1 : expected < room ? expected : room;
  if (index == kNone && take_directory(batch, path, wanted, &index) != 0) return 1;
  if (index == kNone) return 0;
  if (flush_records(batch) != 0) return 1;
  const BatchDirectory& directory = batch->directories[index];
  HeapPtr<char> copy = copy_text(path);
  if (!copy) return fail("out of memory for a temporary path");
  HeapPtr<char> temporary(
      working_path(path, directory.slot + directory.used, WorkingKind::temporary));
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
  batch->bytes += size;
  *joined = true;
  return 0;
}

void batch_hold(NewFileBatch* batch, OutputFile* file, uint64_t tag) {
  TarnelBeginFlush(file->handle);
  const unsigned index = find_directory(batch, file->path);
  ++batch->directories[index].used;
  batch->held_files->files[batch->held] = BatchedFile{file->path, file->temporary_path, tag, index};
  batch->held_files->handles[batch->held++] = file->handle;
  *file = OutputFile{};
}

int batch_commit(NewFileBatch* batch,
                 int (*placed)(void* context, uint64_t tag, const char* path), void* context) {
  // Records taken for files that never came are only removed.
  if (batch->directory_count == 0 || batch->held_files == nullptr) {
    const int result = remove_records(batch);
    batch_abandon(batch);
    return result;
  }
  UINTN failed = batch->held;
  const EFI_STATUS flushed = TarnelFlushFiles(batch->held_files->handles, batch->held, &failed);
  int result = place_files(batch, static_cast<unsigned>(failed), placed, context);
  if (result == 0 && status_failed(flushed))
    result = fail_status(flushed, "cannot write %s", batch->held_files->files[failed].path);
  if (result == 0) result = flush_directories(batch);
  if (result == 0) result = remove_records(batch);
  batch_abandon(batch);
  return result;
}

void batch_abandon(NewFileBatch* batch) {
  KeptError kept;
  bool removed[kBatchDirectories] = {};
  for (unsigned i = 0; i < batch->held; ++i) {
    BatchedFile* file = &batch->held_files->files[i];
    const unsigned index = file->directory;
    const bool removed_one = drop_file(file, &batch->held_files->handles[i]);
    if (index != kNone) removed[index] |= removed_one;
  }
  for (unsigned i = 0; i < batch->directory_count; ++i) {
    BatchDirectory* directory = &batch->directories[i];
    // The removals reach the disk before the record that marks them ours goes.
    if (removed[i]) (void)flush_directory(directory->directory);
    if (directory->record != nullptr) (void)ShellDeleteFile(&directory->record);
    if (directory->directory != nullptr) (void)ShellCloseFile(&directory->directory);
    free(directory->record_path);
    free(directory->prefix);
  }
  free(batch->held_files);
  *batch = NewFileBatch{};
}
