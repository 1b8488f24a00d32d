// What a created entry keeps of its file besides name and data: the
// modification time and the attribute word, as the command asked.
#pragma once

#include "create/input_set.h"
#include "platform/platform.h"

// Sets the time and attributes of entry from the file's record and, where
// the platform has one, its Unix mode (file is open). 1 after set_error.
[[nodiscard]] int stamp_entry(const InputSet& set, SHELL_FILE_HANDLE file,
                              const EFI_FILE_INFO& info, const char* native_path,
                              ArchiveEntry* entry);
