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

#include <stddef.h>

// Settles the directory that path (a file in it) lies in; a directory that
// cannot be opened for writing has nothing to settle, as nothing can have
// been written there. 0, or 1 after set_error.
[[nodiscard]] int settle_leftovers(const char* path);

// A directory prefix, malloc, and its length: a run over thousands of
// directories compares lengths, not strings, for most of its look-ups.
struct SettledDirectory {
  char* prefix;
  size_t length;
};

// The directories a run has settled, so that each is settled once.
struct SettledDirectories {
  SettledDirectory* paths;
  size_t count;
  size_t capacity;
};

// settle_leftovers unless the directory of path was settled already.
[[nodiscard]] int settle_leftovers_once(SettledDirectories* settled, const char* path);
void free_settled_directories(SettledDirectories* settled);
