// An archive file kept open and read in pieces at chosen offsets, so that a
// reader holds only what it is looking at; or bytes in memory read the same
// way (the tests' and fuzz targets' archives).
#pragma once

#include <stdint.h>

#include "platform/owners.h"

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(ArchiveFile&& other) { *this = static_cast<ArchiveFile&&>(other); }
  // Takes the open file and leaves other closed.
  ArchiveFile& operator=(ArchiveFile&& other);

  // Opens the file at path for reading and learns its size.
  [[nodiscard]] int open(const char* path);
  // Reads size bytes at data (which must outlive the reads), named name in
  // messages.
  [[nodiscard]] int open_memory(const uint8_t* data, uint64_t size, const char* name);
  uint64_t size() const { return size_; }
  const char* path() const { return path_ ? path_.get() : ""; }
  // Reads exactly count bytes from offset; fails when they are not all inside
  // the file or the Shell cannot give them.
  [[nodiscard]] int read_at(uint64_t offset, uint8_t* buffer, uint64_t count);

 private:
  [[nodiscard]] int take_path(const char* path);

  ShellFile file_;
  const uint8_t* memory_ = nullptr;
  HeapPtr<char> path_;  // for messages
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // where the Shell's next read begins
};
