/*
 * Puts a directory in order after a run that was cut short while writing or replacing files. The
 * directory is listed once into a table of slots and kinds, then each slot with a record is
 * settled: a batch record removes its unfinished temporaries, and a replacement record leads
 * either to finishing the rename or to dropping the new file. Each rename or delete is flushed
 * before the next, and the record goes last, so a settling that is itself interrupted can be taken
 * up again from the record.
 */
#include "fs/leftovers.h"

#include "fs/file_steps.h"
#include "fs/working_names.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"

namespace {

constexpr int kKinds = 3;

// Which of each slot's files the directory holds.
struct Found {
  bool present[kKinds][kWorkingSlots];
};

bool has(const Found& found, WorkingKind kind, unsigned slot) {
  return found.present[static_cast<int>(kind)][slot];
}

// Our names are short and ASCII; anything else is not one of them.
bool short_ascii_name(const EFI_FILE_INFO* record, char* out, size_t size) {
  size_t i = 0;
  for (; record->FileName[i] != 0; ++i) {
    // Keeps one place for the terminator: with the caller's 16 bytes, a name of 15 characters fits
    // and one of 16 is turned away.
    if (i + 1 >= size || record->FileName[i] > 0x7E) return false;
    out[i] = static_cast<char>(record->FileName[i]);
  }
  out[i] = '\0';
  return true;
}

int list_working_files(SHELL_FILE_HANDLE directory, const char* shown, Found* found, bool* any) {
  EFI_FILE_INFO* record = nullptr;
  EFI_STATUS status = ShellFindFirstFile(directory, &record);
  // A directory without entries is not an error; found and any stay as the caller set them.
  if (status == EFI_NOT_FOUND) return 0;
  BOOLEAN no_more = 0;
  while (!status_failed(status) && !no_more) {
    char name[16];
    unsigned slot = 0;
    WorkingKind kind = WorkingKind::record;
    // A directory that happens to bear a working name is passed over.
    if ((record->Attribute & EFI_FILE_DIRECTORY) == 0 &&
        short_ascii_name(record, name, sizeof(name)) && parse_working_name(name, &slot, &kind)) {
      found->present[static_cast<int>(kind)][slot] = true;
      *any = true;
    }
    status = ShellFindNextFile(directory, record, &no_more);
  }
  if (status_failed(status)) {
    // ShellFindNextFile frees the record itself when it sets no_more, so only a listing that fails
    // leaves it to be freed here.
    if (record != nullptr) FreePool(record);
    return fail_status(status, "cannot list %s", shown);
  }
  return 0;
}

int fail_settle(const char* path, EFI_STATUS status) {
  return fail_status(status, "cannot settle %s", path);
}

// One rename or delete of a leftover, flushed.
int remove_leftover(const char* path, SHELL_FILE_HANDLE directory) {
  EFI_STATUS status = EFI_SUCCESS;
  if (delete_file(path, &status) != 0) return 1;
  // The flush runs only after a delete that worked, and its status replaces the delete's, so one
  // test below covers both.
  if (!status_failed(status)) status = flush_directory(directory);
  return status_failed(status) ? fail_settle(path, status) : 0;
}

int rename_leftover(const char* path, const char* name, SHELL_FILE_HANDLE directory) {
  EFI_STATUS status = EFI_SUCCESS;
  if (rename_file(path, name, &status) != 0) return 1;
  if (!status_failed(status)) status = flush_directory(directory);
  return status_failed(status) ? fail_settle(path, status) : 0;
}

void report(const char* what, const char* path, const char* after) {
  printf("%s", what);
  print_escaped(path);
  printf("%s\n", after);
}

// The new file is complete: it takes its name if it has not yet.
int finish(const char* record, const char* target, const char* old_copy, const char* temporary,
           SHELL_FILE_HANDLE directory) {
  // At least one of old_copy and temporary is given. A null temporary means the slot has none
  // left, so either the target already bears its name or the old copy has to come back.
  PathKind kind = PathKind::absent;
  if (path_kind(target, &kind) != 0) return 1;
  if (temporary != nullptr) {
    // Something took the name since: nothing here is ours to decide.
    if (kind != PathKind::absent) return 0;
    if (rename_leftover(temporary, last_component(target), directory) != 0) return 1;
  } else if (kind == PathKind::absent) {
    // A FAT rename writes the new entry and clears the old one apart: cut
    // between the two, the new file's rename left neither name. The old
    // copy is what remains whole.
    if (rename_leftover(old_copy, last_component(target), directory) != 0) return 1;
    if (remove_leftover(record, directory) != 0) return 1;
    report("Recovered ", target, " from an interrupted run");
    return 0;
  }
  if (old_copy != nullptr && remove_leftover(old_copy, directory) != 0) return 1;
  // By now the target stands under its own name. If the run stops between the two deletes, the
  // record is left alone in its slot and the next settling just removes it.
  if (remove_leftover(record, directory) != 0) return 1;
  report("Recovered ", target, " from an interrupted run");
  return 0;
}

// A batch of new files: none had an old file, so whatever temporary is left
// goes; the files already renamed are whole.
int settle_batch(const char* path, const char* record, unsigned slot, unsigned span,
                 const Found& found, SHELL_FILE_HANDLE directory) {
  bool any = false;
  // The record's slot and the span count give the range: slot 3 with span 4 covers slots 3 to 6,
  // cut off at the last working slot.
  for (unsigned i = slot; i < slot + span && i < kWorkingSlots; ++i) {
    if (!has(found, WorkingKind::temporary, i)) continue;
    // A later slot with a record of its own belongs to that record and is settled in its own turn.
    if (i != slot && has(found, WorkingKind::record, i)) continue;
    HeapPtr<char> temporary(working_path(path, i, WorkingKind::temporary));
    if (!temporary || remove_leftover(temporary.get(), directory) != 0) return 1;
    report("Removed unfinished ", temporary.get(), "");
    any = true;
  }
  if (remove_leftover(record, directory) != 0) return 1;
  // The record is mentioned only when no temporary was, so that the user sees at least one line
  // for the batch.
  if (!any) report("Removed unfinished ", record, "");
  return 0;
}

int settle_replacement(const char* path, unsigned slot, const Found& found,
                       SHELL_FILE_HANDLE directory) {
  HeapPtr<char> record(working_path(path, slot, WorkingKind::record));
  HeapPtr<char> temporary(working_path(path, slot, WorkingKind::temporary));
  HeapPtr<char> old_copy(working_path(path, slot, WorkingKind::old_copy));
  if (!record || !temporary || !old_copy) return 1;
  const bool has_temporary = has(found, WorkingKind::temporary, slot);
  const bool has_old = has(found, WorkingKind::old_copy, slot);
  bool complete = false;
  // The record holds the name the new file was meant to get; complete is consulted below only when
  // there is no old copy.
  HeapPtr<char> final_name(read_working_record(record.get(), &complete));
  if (!final_name) {
    // Ours only when nothing depends on it: a record cut while being written.
    if (has_temporary || has_old) return 0;
    if (remove_leftover(record.get(), directory) != 0) return 1;
    report("Removed unfinished ", record.get(), "");
    return 0;
  }
  HeapPtr<char> target(beside(path, final_name.get()));
  if (!target) return 1;
  // An old copy means the replacement had already moved the old file aside, so it is carried
  // through and not undone.
  if (has_old) {
    return finish(record.get(), target.get(), old_copy.get(),
                  has_temporary ? temporary.get() : nullptr, directory);
  }
  if (has_temporary && complete) {
    // The old file's rename left neither name; the new one is whole.
    PathKind kind = PathKind::absent;
    if (path_kind(target.get(), &kind) != 0) return 1;
    // If the target is still there, the old file was never moved: it stays, and the temporary is
    // dropped below even though it is complete.
    if (kind == PathKind::absent) {
      return finish(record.get(), target.get(), nullptr, temporary.get(), directory);
    }
  }
  // What is left is a new file that is unfinished or not needed. It goes before the record, which
  // would otherwise no longer account for it.
  if (has_temporary) {
    if (remove_leftover(temporary.get(), directory) != 0) return 1;
    report("Removed unfinished ", temporary.get(), "");
  }
  if (remove_leftover(record.get(), directory) != 0) return 1;
  if (!has_temporary) report("Removed unfinished ", record.get(), "");
  return 0;
}

int settle_slot(const char* path, unsigned slot, const Found& found,
                SHELL_FILE_HANDLE directory) {
  HeapPtr<char> record(working_path(path, slot, WorkingKind::record));
  if (!record) return 1;
  unsigned span = 0;
  // The record's content decides how the slot is settled; one that does not read as a batch is
  // handled as a replacement, including a record that cannot be read at all.
  if (read_batch_record(record.get(), &span))
    return settle_batch(path, record.get(), slot, span, found, directory);
  return settle_replacement(path, slot, found, directory);
}

}  // namespace

int settle_leftovers(const char* path) {
  HeapPtr<char> name(directory_of(path));
  if (!name) return 1;
  ShellFile directory;
  EFI_STATUS status = EFI_SUCCESS;
  if (open_for_change(name.get(), directory.out(), &status) != 0) return 1;
  // A directory that does not open, for instance because it does not exist yet, counts as having
  // nothing to settle.
  if (status_failed(status)) return 0;
  // calloc starts each entry as not present, and the listing only ever sets entries to true.
  HeapPtr<Found> found(static_cast<Found*>(calloc(1, sizeof(Found))));
  if (!found) return fail("out of memory while settling a directory");
  bool any = false;
  if (list_working_files(directory.get(), name.get(), found.get(), &any) != 0) return 1;
  // The listing is finished before the first change to the directory. A temporary or old copy
  // without a record in its slot is left alone here, unless a batch's range covers it.
  for (unsigned slot = 0; any && slot < kWorkingSlots; ++slot) {
    if (!has(*found.get(), WorkingKind::record, slot)) continue;
    if (settle_slot(path, slot, *found.get(), directory.get()) != 0) return 1;
  }
  return 0;
}

int settle_leftovers_once(TextSet* settled, const char* path) {
  // The key is the directory part of the path, so "fs0:\a\x" and "fs0:\a\y" share "fs0:\a\" and
  // the second call returns at once.
  const size_t length = directory_prefix_length(path);
  if (text_set_contains(settled, path, length)) return 0;
  if (settle_leftovers(path) != 0) return 1;
  // Added only after success, so a directory that failed to settle is tried again on the next
  // call.
  if (!text_set_add(settled, path, length)) return fail("out of memory while settling a directory");
  return 0;
}
