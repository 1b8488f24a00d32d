// The walk: the order is that of a recursion over the tree (each directory's
// entry, then each child's whole subtree in firmware order), but the open
// directories live on a heap stack instead of the call stack.
#include "create/collect_tree.h"

#include "base/text.h"
#include "create/entry_stamp.h"
#include "create/input_set.h"
#include "create/walk_loops.h"
#include "create/walk_stack.h"
#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "ground/status_words.h"
#include "ground/warnings.h"
#include "platform/owners.h"

namespace {

enum class Step { child, end, failed };

// Whether the walked path is one the set leaves out.
[[nodiscard]] int is_skipped(const InputSet* set, const char* native_path, const CHAR16* walked,
                             bool* skipped) {
  *skipped = false;
  const char* skipped_paths[] = {set->archive_path, set->temporary_path, set->record_path};
  for (const char* path : skipped_paths) {
    if (path == nullptr) continue;
    PoolPtr<CHAR16> name = utf8_path_to_utf16(path);
    if (!name) return 1;
    BOOLEAN same = 0;
    const EFI_STATUS status = TarnelSameFile(walked, name.get(), &same);
    if (status_failed(status))
      return fail_status(status, "cannot compare %s with the archive path", native_path);
    if (same) {
      *skipped = true;
      return 0;
    }
  }
  return 0;
}

[[nodiscard]] int add_directory_entry(InputSet* set, const char* archive_name) {
  const size_t length = strlen(archive_name);
  // The top of a tree stored without a root name has no entry of its own.
  if (length == 0) return 0;
  HeapPtr<char> name(static_cast<char*>(malloc(length + 2)));
  if (!name) return fail("out of memory while collecting directory");
  memcpy(name.get(), archive_name, length + 1);
  if (length == 0 || archive_name[length - 1] != '/') {
    name[length] = '/';
    name[length + 1] = '\0';
  }
  return add_entry(set, name.get(), 0, 1);
}

// Collects the file at native_path, or adds the directory there and pushes
// it for enumeration. owned_* (null or the same strings) are taken over.
[[nodiscard]] int visit(InputSet* set, WalkStack* walk, const char* native_path,
                        const char* archive_name, char* owned_native_path,
                        char* owned_archive_name) {
  HeapPtr<char> keep_native(owned_native_path);
  HeapPtr<char> keep_archive(owned_archive_name);
  ShellFile file;
  {
    PoolPtr<CHAR16> name = utf8_path_to_utf16(native_path);
    if (!name) return 1;
    bool skipped = false;
    if (is_skipped(set, native_path, name.get(), &skipped) != 0) return 1;
    if (skipped) return 0;
    const EFI_STATUS status = ShellOpenFileByName(name.get(), file.out(), EFI_FILE_MODE_READ, 0);
    // As 7zz: the link is left out, the rest archived.
    if (status == EFI_NOT_FOUND && TarnelIsDanglingLink(name.get())) {
      warn_format("dangling symbolic link %s", native_path);
      return 0;
    }
    if (status_failed(status))
      return fail_status(status, "cannot open %s", native_path);
  }
  if (progress_interrupted() != 0) return 1;
  PoolPtr<EFI_FILE_INFO> info(ShellGetFileInfo(file.get()));
  if (!info) return fail_format("cannot read the file information of %s", native_path);
  const uint64_t before = set->entry_count;
  if ((info->Attribute & EFI_FILE_DIRECTORY) == 0) {
    if (collect_file(set, native_path, archive_name, info->FileSize) != 0) return 1;
    return stamp_entry(*set, file.get(), *info.get(), native_path, &set->entries[before]);
  }
  if (add_directory_entry(set, archive_name) != 0) return 1;
  // The top of a tree stored without a root name has no entry to stamp.
  if (set->entry_count > before &&
      stamp_entry(*set, file.get(), *info.get(), native_path, &set->entries[before]) != 0) {
    return 1;
  }
  info.reset();
  WalkFrame frame{file.get(), nullptr, false, native_path, archive_name, nullptr, nullptr, false, {}};
  if (check_not_in_walk(*walk, &frame) != 0) return 1;
  file.forget();
  frame.owned_native_path = keep_native.release();
  frame.owned_archive_name = keep_archive.release();
  return push_frame(walk, frame);
}

// Moves the frame's enumeration to its next child record.
[[nodiscard]] Step advance(WalkFrame* frame) {
  EFI_STATUS status;
  if (!frame->started) {
    frame->started = true;
    status = ShellFindFirstFile(frame->directory, &frame->record);
  } else {
    BOOLEAN no_more = 0;
    status = ShellFindNextFile(frame->directory, frame->record, &no_more);
    if (!status_failed(status) && no_more) {
      frame->record = nullptr;  // the enumeration has released it
      return Step::end;
    }
  }
  if (status == EFI_NOT_FOUND) return Step::end;
  if (status_failed(status)) {
    (void)fail_status(status, "cannot list %s", frame->native_path);
    return Step::failed;
  }
  return Step::child;
}

// The parent's current record's name as UTF-8 in out (kChildNameBufferSize
// bytes).
[[nodiscard]] int child_name_of(const WalkFrame* parent, char* out) {
  const CHAR16* units = parent->record->FileName;
  uint64_t count = 0;
  while (count < kRecordNameUnits && units[count] != 0) ++count;
  if (count == kRecordNameUnits)
    return fail_format("unterminated file name in directory %s", parent->native_path);
  if (utf16_to_utf8(units, count, out, TextMode::strict).fault == TextFault::none) return 0;
  (void)utf16_to_utf8(units, count, out, TextMode::replace);
  HeapPtr<char> shown = join_native_path(parent->native_path, out);
  if (!shown) return 1;
  return fail_format("file name holds a lone UTF-16 surrogate: %s", shown.get());
}

bool is_dot_name(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

[[nodiscard]] int visit_child(InputSet* set, WalkStack* walk) {
  const WalkFrame* parent = top_frame(walk);
  char* name = walk->child_name;
  if (child_name_of(parent, name) != 0) return 1;
  if (is_dot_name(name)) return 0;
  HeapPtr<char> native_path = join_native_path(parent->native_path, name);
  HeapPtr<char> archive_name = join_archive_path(parent->archive_name, name);
  if (!native_path || !archive_name) return 1;
  // visit may grow the stack, which moves parent: nothing of it is read after.
  const char* native_view = native_path.get();
  const char* archive_view = archive_name.get();
  return visit(set, walk, native_view, archive_view, native_path.release(), archive_name.release());
}

[[nodiscard]] int walk_step(InputSet* set, WalkStack* walk) {
  switch (advance(top_frame(walk))) {
    case Step::child:
      return visit_child(set, walk);
    case Step::end:
      pop_frame(walk);
      return 0;
    case Step::failed:
      break;
  }
  return 1;
}

}  // namespace

int collect_tree(InputSet* set, const char* native_path, const char* archive_name) {
  ScopedRecord<WalkStack, free_walk_stack> walk;
  if (visit(set, walk.get(), native_path, archive_name, nullptr, nullptr) != 0) return 1;
  while (walk->count != 0) {
    if (walk_step(set, walk.get()) != 0) return 1;
  }
  return 0;
}
