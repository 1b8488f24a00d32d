// A per-process scratch directory for the fuzz targets that go through the
// file services: made on first use below $TMPDIR (else /dev/shm, else /tmp),
// removed with its contents at exit.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzz_scratch {

// The scratch directory; aborts when it cannot be made.
const char* directory();
// Writes the bytes to <scratch>/name and returns the path (valid until the
// next call with the same name).
const char* write_file(const char* name, const uint8_t* data, size_t size);
// Removes <scratch>/name and everything below it, if present.
void remove_tree(const char* name);
// Sends standard output to /dev/null: the commands print a line per entry.
void silence_stdout();

}  // namespace fuzz_scratch
