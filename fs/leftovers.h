// What a run that stopped half-way (the machine lost power, or was reset)
// left of a replacement in a directory, settled before anything new is
// written there. Only slots whose record is one of ours are touched:
//   old copy present:   the new file is complete; it takes its name if it
//                       has not yet, the old copy goes ("Recovered NAME from
//                       an interrupted run")
//   temporary alone:    the new file is not complete; it goes, the old file
//                       is whole under its name ("Removed unfinished TEMP")
//   record alone:       it goes ("Removed unfinished RECORD")
//   batch record:       its slots' temporaries go ("Removed unfinished TEMP"
//                       each; the record's name when there were none)
#pragma once

#include "ground/text_set.h"

// Settles the directory that path (a file in it) lies in; a directory that
// cannot be opened for writing has nothing to settle, as nothing can have
// been written there. 0, or 1 after set_error.
[[nodiscard]] int settle_leftovers(const char* path);

// settle_leftovers unless the directory of path is one of settled, the
// directory prefixes (fs/file_steps.h) settled so far; then it is.
[[nodiscard]] int settle_leftovers_once(TextSet* settled, const char* path);
