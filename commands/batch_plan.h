// How x plans a batch of new files: which entries keep a batch going, how
// many files may yet join beside one, and the look-ahead that writes the
// records of a batch's directories before its first file.
#pragma once

#include <stdint.h>

#include "commands/extraction.h"

// Makes path's parent directories, once for a run of files in one
// directory. 0, or 1 after set_error.
[[nodiscard]] int make_parents(Extraction* x, const char* path);
// Whether the batch waits on through the chosen entry: a file, or a
// directory (made at once, its line held in its turn).
bool keeps_batch(const Extraction& x, uint64_t index);
// How many files, index's first, may yet join the batch in its directory:
// those landing beside it before the next entry that ends the batch.
unsigned files_ahead_beside(const Extraction& x, uint64_t index);
// Before the first file of a batch: the directories of the files from
// first on, as far as the batch will hold them, take their records at
// once. A failure only ends the plan: its entry meets it again in its turn.
void plan_batch(Extraction* x, uint64_t first);
