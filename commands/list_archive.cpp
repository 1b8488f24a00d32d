#include "commands/list_archive.h"

#include "commands/entry_selection.h"
#include "commands/technical_listing.h"
#include "ground/escaped_text.h"
#include "platform/owners.h"
#include "read/loaded_archive.h"

namespace {

void print_entries(const LoadedArchive* archive, const EntrySelection& selection) {
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!selection.has(i)) continue;
    const ArchiveEntry* entry = &archive->entries[i];
    if (entry->is_directory != 0) {
      printf("D %12s ", "-");
    } else {
      printf("%c %12llu ", entry->is_link ? 'L' : 'F',
             static_cast<unsigned long long>(entry->size));
    }
    print_escaped(entry->name);
    printf("\n");
  }
}

}  // namespace

int list_archive(const CommandRequest& request) {
  LoadedArchive archive;
  if (open_archive_header(request.archive, &archive) != 0) return 1;
  ScopedRecord<EntrySelection, free_entry_selection> selection;
  if (select_entries(archive.entries, archive.entry_count, request.operands,
                     request.operand_count, selection.get()) != 0) {
    return 1;
  }
  if (request.technical_listing) {
    print_technical_listing(archive, *selection);
  } else {
    print_entries(&archive, *selection);
  }
  return 0;
}
