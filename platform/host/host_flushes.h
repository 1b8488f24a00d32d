// Flushes on threads of their own. A file's writeback begins as soon as
// its bytes are all written (in the caller: it does not wait); its fsync comes
// when the program asks for the flush, and the fsyncs of the files flushed
// together run at once, so that they wait on one commit of the journal
// rather than each on one of its own (an fsync that finds its commit done
// still sends the disk a cache flush of its own).
#pragma once

#include "platform/host/host_file.h"

// Begins the writeback of file (a writable one) without waiting for it.
void host_begin_writeback(HostFile* file);
// Runs the fsyncs of count files at once and waits for them all (after
// any writeback begun on them): each one's errno, 0 when it succeeded, in
// errors.
void host_fsync_together(HostFile* const* files, size_t count, int* errors);
// Waits for whatever is queued or running on file, before it is closed.
void host_end_flushes(HostFile* file);
