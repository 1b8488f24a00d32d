// Directories this run made and the names it has put in them since (less
// those it took away again): a name
// of such a directory that this run did not put there cannot be found (but
// for another process's doing, which the rename that never replaces still
// catches), so the calls that look for it are skipped.
#pragma once

// path was made by mkdir just now.
void host_fresh_directory_made(const char* path);
// This run made or renamed something to path.
void host_fresh_name_added(const char* path);
// This run renamed or deleted what was at path.
void host_fresh_name_removed(const char* path);
// What path's directory holds is no longer known (a rename met a name there).
void host_fresh_forget_parent(const char* path);
// True when looking for path cannot find it.
bool host_surely_absent(const char* path);
