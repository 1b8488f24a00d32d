// The record of one x, e or t run, shared by the extraction and the
// planning of its batches of new files.
#pragma once

#include <stdint.h>

#include "commands/command_request.h"
#include "commands/entry_selection.h"
#include "commands/flat_names.h"
#include "fs/leftovers.h"
#include "fs/new_file_batch.h"
#include "ground/text_set.h"
#include "platform/owners.h"
#include "read/folder_stream.h"
#include "read/loaded_archive.h"
#include "read/password.h"

// The folder being decoded: entries with data follow the folders' order and
// each folder's substream order, so every file's bytes are the next ones.
struct Extraction {
  ScopedRecord<Password, password_wipe> password;
  ArchiveFile file;
  LoadedArchive archive;
  FolderStream stream;
  uint64_t folder = UINT64_MAX;
  uint32_t folder_crc = 0;
  uint64_t done = 0;  // bytes decoded over all folders, for the progress report
  HeapPtr<uint8_t> piece;
  HeapPtr<char> last_parent;  // the parent directory made last, made once
  ScopedRecord<TextSet, free_text_set> settled;  // directories settled
  ScopedRecord<NewFileBatch, batch_abandon> batch;
  const CommandRequest* request = nullptr;
  ScopedRecord<EntrySelection, free_entry_selection> selection;
  uint64_t files = 0;  // t: what was tested
  uint64_t directories = 0;
  uint64_t bytes = 0;
};

// The name each chosen entry lands on.
inline const char* landing_name(const Extraction& x, uint64_t index) {
  const char* name = x.archive.entries[index].name;
  return x.request->kind == CommandKind::extract_flat ? flat_name_of(name) : name;
}
