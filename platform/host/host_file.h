// What a SHELL_FILE_HANDLE points to in the host build.
#pragma once

#include "platform/platform.h"

// A flush begun on a thread (host_flushes.h): none, or where it is.
enum class HostFlush { none, queued, running, done };

struct HostFile {
  int fd;
  char* path;       // OS path, malloc
  char** children;  // sorted names of a directory being enumerated, malloc
  size_t child_count;
  size_t next_child;
  bool writable;  // opened for writing: its close may fail like a write
  HostFlush flush;  // under the flushes' lock
  int flush_error;  // errno of the fsync once done
  uint64_t unsent;  // bytes written since its writeback last began
};

HostFile* host_file_from(SHELL_FILE_HANDLE handle);
// Opens path (an OS path, taken over) and makes a handle of it.
EFI_STATUS host_open(char* path, int flags, SHELL_FILE_HANDLE* out);
EFI_STATUS host_close(HostFile* file);
void host_free_children(HostFile* file);

// EFI_SUCCESS, or the status that the next call that changes a volume must
// fail with: in tarnel-faults the one numbered by TARNEL_FAIL_WRITE fails.
EFI_STATUS host_write_fault();
// What ShellGetFileInfo adds to the size of a file of that last component:
// in tarnel-faults TARNEL_SIZE_SHIFT=NAME:DELTA makes a file seem to change
// size between the walk and the read; 0 otherwise.
int64_t host_size_shift(const char* last_component);
