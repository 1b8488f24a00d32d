/*
 * Reads only the header of an archive and prints the selected entries, either as one line each or
 * as the technical listing. The password is handed over before the header is read, since that may
 * be encrypted, and the selection is made before any printing, so a name that matches nothing
 * gives an error and no partial list.
 */
#include "commands/list_archive.h"

#include "commands/entry_selection.h"
#include "commands/technical_listing.h"
#include "ground/escaped_text.h"
#include "ground/failure_place.h"
#include "platform/owners.h"
#include "read/archive_file.h"
#include "read/loaded_archive.h"
#include "read/password.h"

namespace {

void print_entries(const LoadedArchive* archive, const EntrySelection& selection) {
  for (uint64_t i = 0; i < archive->entry_count; ++i) {
    if (!selection.has(i)) continue;
    const ArchiveEntry* entry = &archive->entries[i];
    // Asked before is_link, so an entry marked as both is listed as a directory. The dash fills
    // the same 12 columns as a size, which keeps the names aligned.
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
  ScopedRecord<Password, password_wipe> password;
  if (request.password != nullptr && password_give(password.get(), request.password) != 0) {
    return 1;
  }
  ArchiveFile file;
  LoadedArchive archive;
  if (file.open(request.archive) != 0) return 1;
  file.use_password(password.get());
  if (read_archive_header(&file, &archive) != 0) return name_failure_place(file.path(), nullptr);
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
