#include "commands/batch_plan.h"

#include "fs/directory_chain.h"
#include "fs/file_steps.h"
#include "fs/member_paths.h"
#include "fs/path_probe.h"
#include "fs/separators.h"
#include "ground/copy_text.h"
#include "ground/last_error.h"

namespace {

// Whether the entry is a file that x writes, which may join the batch.
bool writes_a_file(const Extraction& x, uint64_t index) {
  const ArchiveEntry& entry = x.archive.entries[index];
  return x.selection->has(index) && x.request->kind != CommandKind::test && !entry.is_directory &&
         !entry.is_link;
}

// Where a listing shows what was made first first, the entries are made in
// their order, each batch committed before the next directory is made.
bool batch_may_reorder() { return !TarnelListingsFollowCreation(); }

int expect_directory(Extraction* x, const char* path, unsigned files, bool* taken) {
  if (settle_leftovers_once(x->settled.get(), path) != 0) return 1;
  return batch_expect_directory(x->batch.get(), path, files, taken);
}

// Makes what the chosen entry needs, in the order the entries would: the
// volume's directory order (what a later walk of it finds) stays the same.
int make_in_turn(Extraction* x, uint64_t index, const char* path) {
  if (!x->archive.entries[index].is_directory) return make_parents(x, path);
  return x->request->kind == CommandKind::extract_flat ? 0 : create_directory_chain(path);
}

}  // namespace

int make_parents(Extraction* x, const char* path) {
  const char* end = path + strlen(path);
  while (end > path && !is_path_separator(end[-1])) --end;
  const size_t length = static_cast<size_t>(end - path);
  if (x->last_parent && strlen(x->last_parent.get()) == length &&
      memcmp(x->last_parent.get(), path, length) == 0) {
    return 0;
  }
  if (create_parent_directories(path) != 0) return 1;
  x->last_parent = copy_text(path, length);
  return 0;
}

bool keeps_batch(const Extraction& x, uint64_t index) {
  return writes_a_file(x, index) || (batch_may_reorder() && x.request->kind != CommandKind::test &&
                                     x.archive.entries[index].is_directory);
}

// No batch holds more than kBatchFiles files and lines, so the entries past
// that many are not looked at.
unsigned files_ahead_beside(const Extraction& x, uint64_t index) {
  const char* name = landing_name(x, index);
  const size_t length = directory_prefix_length(name);
  unsigned count = 0;
  unsigned held = 0;
  for (uint64_t i = index; i < x.archive.entry_count && held < kBatchFiles; ++i) {
    if (!x.selection->has(i)) continue;
    if (!keeps_batch(x, i)) break;
    ++held;
    if (!writes_a_file(x, i)) continue;
    const char* other = landing_name(x, i);
    if (directory_prefix_length(other) == length && memcmp(other, name, length) == 0) ++count;
  }
  return count;
}

// One flush serves the records of them all rather than one each as its
// first file comes.
void plan_batch(Extraction* x, uint64_t first) {
  if (!batch_may_reorder()) return;
  KeptError kept;
  HeapPtr<char> directory;  // the first file's path in the directory counted
  unsigned files = 0;
  unsigned entries = 0;
  uint64_t bytes = 0;
  for (uint64_t i = first; i < x->archive.entry_count && entries < kBatchFiles; ++i, ++entries) {
    if (!x->selection->has(i)) continue;
    if (!keeps_batch(*x, i)) break;
    const ArchiveEntry& entry = x->archive.entries[i];
    const bool file = writes_a_file(*x, i);
    if (file && i > first && entry.size > kBatchBytes - bytes) break;
    HeapPtr<char> path = join_extraction_path(x->request->output_directory, landing_name(*x, i));
    if (!path || make_in_turn(x, i, path.get()) != 0) return;
    if (!file) continue;
    // A file already there is replaced by itself, after the batch.
    PathKind kind = PathKind::absent;
    if (path_kind(path.get(), &kind) != 0 || kind != PathKind::absent) break;
    bytes += entry.size;
    const size_t length = directory_prefix_length(path.get());
    if (directory && directory_prefix_length(directory.get()) == length &&
        memcmp(directory.get(), path.get(), length) == 0) {
      ++files;
      continue;
    }
    bool taken = true;
    if (directory && (expect_directory(x, directory.get(), files, &taken) != 0 || !taken)) return;
    directory.reset(path.release());
    files = 1;
  }
  bool taken = false;
  if (directory) (void)expect_directory(x, directory.get(), files, &taken);
}
