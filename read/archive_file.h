// An archive file kept open and read in pieces at chosen offsets, so that a
// reader holds only what it is looking at.
#pragma once

#include <stdint.h>

#include "platform/owners.h"

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile();

  // Opens the file at path for reading and learns its size.
  [[nodiscard]] int open(const char* path);
  uint64_t size() const { return size_; }
  const char* path() const { return path_ != nullptr ? path_ : ""; }
  // Reads exactly count bytes from offset; fails when they are not all inside
  // the file or the Shell cannot give them.
  [[nodiscard]] int read_at(uint64_t offset, uint8_t* buffer, uint64_t count);

 private:
  ShellFile file_;
  char* path_ = nullptr;  // malloc copy, for messages
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // where the Shell's next read begins
};
