// l -slt: 7zz's technical listing, one block of "Key = value" lines per
// entry and a blank line after each, so that scripts read the whole header.
#pragma once

#include "commands/entry_selection.h"
#include "read/archive_record.h"

void print_technical_listing(const LoadedArchive& archive, const EntrySelection& selection);
