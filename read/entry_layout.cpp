/*
 * Pairs entries with substreams in one pass over both lists, after checking that their numbers
 * agree.
 */
#include "read/entry_layout.h"

#include "ground/last_error.h"

namespace {

uint64_t count_entries_with_data(const LoadedArchive* archive) {
  uint64_t count = 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (archive->entries[i].has_data) ++count;
  }
  return count;
}

}  // namespace

int assign_entry_layout(LoadedArchive* archive) {
  const StreamsInfo* streams = &archive->streams;
  // This equality keeps next within the substreams in the loop below, which has no bound check of
  // its own.
  if (count_entries_with_data(archive) != streams->substream_count) {
    return fail("file and substream count mismatch");
  }
  uint64_t next = 0;
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    ArchiveEntry* entry = &archive->entries[i];
    entry->size = 0;
    entry->data_offset = 0;
    // Takes no substream: for file, directory, file, the second file gets substream 1.
    if (!entry->has_data) continue;
    const Substream* substream = &streams->substreams[next++];
    if (!substream->has_crc) return fail("missing substream CRCs");
    entry->folder = substream->folder;
    entry->data_offset = substream->offset;
    entry->size = substream->size;
    entry->crc = substream->crc;
  }
  return 0;
}
