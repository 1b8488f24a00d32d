/*
 * Releases an entry table with its names; a null table is left alone.
 */
#include "format/archive_entry.h"

#include "platform/platform.h"

void free_entries(ArchiveEntry* entries, uint64_t count) {
  if (entries == nullptr) return;
  for (uint64_t i = 0; i < count; ++i) free(entries[i].name);
  free(entries);
}
