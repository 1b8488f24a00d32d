/*
 * Decodes the entries of one archive in order, checks the CRC of each entry it decodes, and either
 * drops the bytes (test) or writes them below the output directory. extract_archive opens the
 * archive, selects entries and runs the checks that need no decoding, then hands the entries one
 * by one to extract_entry. File data flows from the folder stream through pull_entry into an
 * OutputFile, which either waits in a batch or is committed at once. One Extraction carries the
 * state throughout; its stream moves forward only, so entries must be visited in ascending order.
 */
#include "commands/extract_archive.h"

#include "codec/crc32.h"
#include "codec/crc32_combine.h"
#include "commands/batch_plan.h"
#include "commands/entry_restore.h"
#include "commands/extraction.h"
#include "fs/directory_chain.h"
#include "fs/fat_names.h"
#include "fs/file_steps.h"
#include "fs/largest_file.h"
#include "fs/leftovers.h"
#include "fs/member_names.h"
#include "fs/member_paths.h"
#include "fs/new_file_batch.h"
#include "fs/output_file.h"
#include "fs/path_probe.h"
#include "ground/escaped_text.h"
#include "ground/failure_place.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "platform/owners.h"
#include "read/folder_graph.h"
#include "read/folder_stream.h"
#include "read/loaded_archive.h"
#include "read/password.h"

namespace {

constexpr size_t kPieceSize = 0x40000;

// Makes folder the one being decoded. If it already is, the stream stays where the previous entry
// ended, which is where the next entry's bytes begin.
int take_folder(Extraction* x, uint64_t folder) {
  if (x->folder == folder) return 0;
  x->stream.close();
  // Cleared before the open, so that a failure does not leave the old number standing for a closed
  // stream.
  x->folder = UINT64_MAX;
  if (x->stream.open(&x->file, &x->archive.streams, folder, x->request->create.threads) != 0) {
    return 1;
  }
  x->folder = folder;
  x->folder_crc = 0;
  return 0;
}

// The folder's own CRC, once its last byte has come out.
int check_folder_end(Extraction* x) {
  // Called after each entry, but only the one that brings out the folder's last byte gets past
  // this line.
  if (x->stream.produced() != x->stream.size()) return 0;
  const Folder* folder = &x->archive.streams.folders[x->folder];
  if (!folder->has_crc || x->folder_crc == folder->crc) return 0;
  // A wrong key decrypts to garbage rather than failing by itself, so a mismatch in encrypted data
  // is reported as a wrong password.
  if (x->stream.encrypted()) return fail_wrong_password(x->file.path());
  return fail("folder CRC mismatch");
}

// Pulls the entry's bytes, handing each piece to sink (null: dropped), and
// checks its CRC at the end.
int pull_entry(Extraction* x, const ArchiveEntry* entry, OutputFile* sink) {
  // Opens the folder even for an entry of size 0; the loop below then does not run and the CRC
  // stays 0.
  if (take_folder(x, entry->folder) != 0) return name_failure_place(x->file.path(), entry->name);
  uint32_t crc = 0;
  for (uint64_t left = entry->size; left > 0;) {
    size_t got = 0;
    const uint8_t* data = nullptr;
    LentCrc lent{};
    // A block decoded apart is written whole in one call, from where it lies,
    // and comes with its CRC where the job that decoded it took it.
    const size_t want = left < SIZE_MAX ? static_cast<size_t>(left) : SIZE_MAX;
    // An empty piece would keep the loop going for ever, so it counts as a failure: fail records
    // the error and its non-zero result leads into the same branch.
    if (x->stream.lend(x->piece.get(), kPieceSize, want, &data, &got, &lent) != 0 ||
        (got == 0 && fail("folder data ended early") != 0)) {
      return name_failure_place(x->file.path(), entry->name);
    }
    const uint32_t piece_crc = lent.known ? lent.value : crc32_compute(data, got);
    // Joins the CRC so far with that of the piece, given the piece's length. Each piece is thus
    // summed once, and the result serves both the file's CRC and the folder's, which runs on
    // across entries.
    crc = crc32_combine(crc, piece_crc, got);
    if (x->archive.streams.folders[x->folder].has_crc) {
      x->folder_crc = crc32_combine(x->folder_crc, piece_crc, got);
    }
    // The bytes reach the sink before the CRC is known, so the caller must not commit the sink
    // unless this function returns 0.
    if (sink != nullptr && output_write(sink, data, got) != 0) return 1;
    left -= got;
    x->done += got;
    if (progress_step(x->done) != 0) return 1;
  }
  if (check_folder_end(x) != 0) return name_failure_place(x->file.path(), entry->name);
  if (crc == entry->crc) return 0;
  if (x->stream.encrypted()) return fail_wrong_password(x->file.path());
  return fail_format("file CRC mismatch: %s", entry->name);
}

// Its bytes are still checked on the way to the next file.
int skip_existing(Extraction* x, const ArchiveEntry* entry, const char* path) {
  if (entry->has_data && pull_entry(x, entry, nullptr) != 0) return 1;
  progress_clear();
  printf("Skipped existing ");
  print_escaped(path);
  printf("\n");
  return 0;
}

int print_directory(const char* path) {
  progress_clear();
  printf("Directory ");
  print_escaped(path);
  printf("\n");
  return 0;
}

// Once a file has its name; a directory's line in its turn among them.
int place_file(void* context, uint64_t index, const char* path) {
  const Extraction* x = static_cast<const Extraction*>(context);
  const ArchiveEntry* entry = &x->archive.entries[index];
  if (entry->is_directory) return print_directory(path);
  // The stamp is applied by path, so the file must have its final name by now.
  if (restore_entry_stamp(*entry, path) != 0) return 1;
  progress_clear();
  printf("Extracted ");
  print_escaped(path);
  printf(" (%llu bytes)\n", static_cast<unsigned long long>(entry->size));
  return 0;
}

// Before anything else is written or printed, the new files waiting in the
// batch take their names, in their order.
int commit_batch(Extraction* x) { return batch_commit(x->batch.get(), place_file, x); }

// A file reaches its name only once its CRC has matched.
int extract_file(Extraction* x, uint64_t index, const char* path) {
  const ArchiveEntry* entry = &x->archive.entries[index];
  // A file the batch cannot take makes the waiting ones commit first; a batch found empty is then
  // planned afresh, starting from this entry.
  if (!batch_takes(x->batch.get(), path, entry->size) && commit_batch(x) != 0) return 1;
  if (batch_is_empty(x->batch.get())) plan_batch(x, index);
  if (x->request->existing == ExistingFiles::skip) {
    bool exists = false;
    if (path_exists(path, &exists) != 0) return 1;
    // The waiting files are committed first, so that their lines are printed before the line for
    // this one.
    if (exists) return commit_batch(x) != 0 ? 1 : skip_existing(x, entry, path);
  }
  if (make_parents(x, path) != 0) return 1;
  if (settle_leftovers_once(x->settled.get(), path) != 0) return 1;
  // Each return before the commit or the hold leaves the unfinished output to output_abandon.
  ScopedRecord<OutputFile, output_abandon> output;
  bool joined = false;
  // How many files to expect in this directory: just this one if the batch already has the
  // directory, else the number found by looking ahead.
  const unsigned expected =
      batch_has_directory(x->batch.get(), path) ? 1 : files_ahead_beside(*x, index);
  if (batch_begin_file(x->batch.get(), output.get(), path, entry->size, expected, &joined) != 0)
    return 1;
  // A file that did not join is written alone, and the batch is emptied before it begins, which
  // keeps files appearing in archive order.
  if (!joined && (commit_batch(x) != 0 || output_begin(output.get(), path) != 0)) return 1;
  if (entry->has_data && pull_entry(x, entry, output.get()) != 0) return 1;
  // A joined file gets its name, stamp and printed line later, when the batch commits and calls
  // place_file with this index.
  if (joined) {
    batch_hold(x->batch.get(), output.get(), index);
    return 0;
  }
  if (output_commit(output.get()) != 0) return 1;
  return place_file(x, index, path);
}

// An entry left out is decoded only when a chosen one follows it in its folder.
int pass_over(Extraction* x, uint64_t index) {
  const ArchiveEntry* entries = x->archive.entries;
  if (!entries[index].has_data) return 0;
  // Entries without data take nothing from the stream and are stepped over. In a folder of A, B
  // and C with only B chosen, A is decoded and dropped to reach B, while C finds no chosen entry
  // after it and is left undecoded.
  for (uint64_t i = index + 1; i < x->archive.entry_count; ++i) {
    if (!entries[i].has_data) continue;
    if (entries[i].folder != entries[index].folder) return 0;
    if (x->selection->has(i)) return pull_entry(x, &entries[index], nullptr);
  }
  return 0;
}

// Counts a file only after its CRC has matched, so the summary covers what passed. Links are
// tested and counted as files here.
int test_entry(Extraction* x, const ArchiveEntry* entry) {
  if (entry->is_directory) {
    ++x->directories;
    return 0;
  }
  if (entry->has_data && pull_entry(x, entry, nullptr) != 0) return 1;
  ++x->files;
  x->bytes += entry->size;
  progress_clear();
  printf("Tested ");
  print_escaped(entry->name);
  printf(" (%llu bytes)\n", static_cast<unsigned long long>(entry->size));
  return 0;
}

int extract_entry(Extraction* x, uint64_t index) {
  if (progress_interrupted() != 0) return 1;
  const ArchiveEntry* entry = &x->archive.entries[index];
  // A chosen entry that cannot leave the batch waiting has it committed before it prints or writes
  // anything itself. Entries not chosen print nothing and need no commit.
  if (!keeps_batch(*x, index) && x->selection->has(index) && commit_batch(x) != 0) return 1;
  if (!x->selection->has(index)) return pass_over(x, index);
  const CommandKind kind = x->request->kind;
  if (kind == CommandKind::test) return test_entry(x, entry);
  // FAT has no links; their bytes are still checked on the way to the next file.
  if (entry->is_link && entry->is_directory == 0) {
    if (entry->has_data && pull_entry(x, entry, nullptr) != 0) return 1;
    progress_clear();
    printf("Skipped symbolic link ");
    print_escaped(entry->name);
    printf("\n");
    return 0;
  }
  // The flat layout has no subdirectories, so directory entries are passed by without a line.
  if (kind == CommandKind::extract_flat && entry->is_directory) return 0;
  HeapPtr<char> path = join_extraction_path(x->request->output_directory, landing_name(*x, index));
  if (!path) return 1;
  if (!entry->is_directory) return extract_file(x, index, path.get());
  // The directory is made at once, but its printed line may have to wait in the batch, behind the
  // files that come before it.
  if (create_directory_chain(path.get()) != 0) return 1;
  if (!batch_is_empty(x->batch.get())) {
    bool held = false;
    if (batch_hold_line(x->batch.get(), path.get(), index, &held) != 0) return 1;
    if (held) return 0;
    if (commit_batch(x) != 0) return 1;
  }
  return print_directory(path.get());
}

int check_firmware_paths(const Extraction& x) {
  // Where volumes are not FAT, the loop ends before its first entry and nothing is checked.
  for (uint64_t i = 0; TarnelVolumesAreFat() && i < x.archive.entry_count; ++i) {
    if (!x.selection->has(i)) continue;
    if (check_firmware_path_length(x.request->output_directory, landing_name(x, i)) != 0)
      return 1;
  }
  return 0;
}

// What can be known without decoding is checked before anything is written.
int check_before_writing(Extraction* x) {
  const LoadedArchive* archive = &x->archive;
  // Covers each folder of the archive, even one that holds no chosen entry.
  for (uint64_t i = 0; i < archive->streams.folder_count; ++i) {
    if (check_folder_methods(&archive->streams.folders[i]) != 0) {
      return name_failure_place(x->file.path(), nullptr);
    }
  }
  const CommandKind kind = x->request->kind;
  // The remaining checks concern names and sizes on disk, which a test never touches.
  if (kind == CommandKind::test) return 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    const ArchiveEntry* entry = &archive->entries[i];
    if (!x->selection->has(i) || entry->is_directory) continue;
    if (check_fits_in_a_file(entry->name, entry->size) != 0) return 1;
  }
  if (check_member_names(archive->entries, archive->entry_count) != 0) return 1;
  if (check_firmware_paths(*x) != 0) return 1;
  // Names that differ as paths can meet once flattened: "a/x" and "b/x" both land on "x", so the
  // last components get a check of their own.
  if (kind != CommandKind::extract_flat) return 0;
  return check_flat_names(archive->entries, archive->entry_count, *x->selection);
}

// For the progress line only: sizes the header claims may add up past 2^64,
// and the total then stays at the largest value.
uint64_t total_unpacked(const StreamsInfo* streams) {
  uint64_t total = 0;
  for (uint64_t i = 0; i < streams->folder_count; ++i) {
    const uint64_t size = folder_unpack_size(&streams->folders[i]);
    // The room left is compared before adding, since the sum itself would wrap round.
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  }
  return total;
}

// Last, and deepest first, as writing into a directory moves its time.
int restore_directories(Extraction& x) {
  // Only x creates directories from entries; e puts the files straight into the output directory.
  if (x.request->kind != CommandKind::extract) return 0;
  // Counting down reaches a child before a parent listed ahead of it, and does nothing for an
  // archive without entries.
  for (uint64_t i = x.archive.entry_count; i-- > 0;) {
    const ArchiveEntry& entry = x.archive.entries[i];
    if (!entry.is_directory || entry.is_link || !x.selection->has(i)) continue;
    HeapPtr<char> path = join_extraction_path(x.request->output_directory, entry.name);
    if (!path || restore_entry_stamp(entry, path.get()) != 0) return 1;
  }
  return 0;
}

void print_test_summary(const Extraction& x) {
  printf("Everything is Ok: %llu %s, %llu %s, %llu bytes\n",
         static_cast<unsigned long long>(x.files), x.files == 1 ? "file" : "files",
         static_cast<unsigned long long>(x.directories),
         x.directories == 1 ? "directory" : "directories",
         static_cast<unsigned long long>(x.bytes));
}

}  // namespace

int extract_archive(const CommandRequest& request) {
  Extraction x;
  x.request = &request;
  if (request.password != nullptr && password_give(x.password.get(), request.password) != 0) {
    return 1;
  }
  if (x.file.open(request.archive) != 0) return 1;
  // Must come before the header is read, as the header itself may be encrypted.
  x.file.use_password(x.password.get());
  if (read_archive_header(&x.file, &x.archive) != 0)
    return name_failure_place(x.file.path(), nullptr);
  if (select_entries(x.archive.entries, x.archive.entry_count, request.operands,
                     request.operand_count, x.selection.get()) != 0) {
    return 1;
  }
  // Stays ahead of create_directory_chain, so that an archive refused here leaves no output
  // directory behind.
  if (check_before_writing(&x) != 0) return 1;
  x.piece.reset(static_cast<uint8_t*>(malloc(kPieceSize)));
  if (!x.piece) return fail("out of memory for decompressed data");
  const bool writes = request.kind != CommandKind::test;
  if (writes && create_directory_chain(request.output_directory) != 0) return 1;
  progress_begin(writes ? "Extracting" : "Testing", total_unpacked(&x.archive.streams));
  int result = 0;
  // Stops at the first entry that fails; the ones after it are not tried.
  for (uint64_t i = 0; result == 0 && i < x.archive.entry_count; ++i) {
    result = extract_entry(&x, i);
  }
  // The last files may still be waiting in the batch. After a failure they are committed too, with
  // KeptError holding on to the first error in case this commit sets another.
  if (result == 0) {
    result = commit_batch(&x);
  } else {
    // The files checked before the failure stay.
    KeptError kept;
    (void)commit_batch(&x);
  }
  progress_end();
  // Runs after the final commit, because naming files inside a directory would change the time
  // just restored.
  if (result == 0) result = restore_directories(x);
  if (result == 0 && !writes) print_test_summary(x);
  return result;
}
