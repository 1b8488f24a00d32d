// An archive file kept open and read in pieces at chosen offsets, so that a
// reader holds only what it is looking at; or bytes in memory read the same
// way (the tests' and fuzz targets' archives). An archive split into volumes
// (NAME.001, NAME.002, ... as 7-Zip names them) opens by its first volume
// and reads as the one file the volumes make in order.
#pragma once

#include <stdint.h>

#include "platform/owners.h"
#include "platform/platform.h"

struct Password;

// One volume: its handle and where its bytes lie in the whole archive.
struct ArchiveVolume {
  SHELL_FILE_HANDLE handle;
  uint64_t start;
  uint64_t size;
};

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(ArchiveFile&& other) { *this = static_cast<ArchiveFile&&>(other); }
  // Takes the open volumes and leaves other closed.
  ArchiveFile& operator=(ArchiveFile&& other);
  ~ArchiveFile() { close(); }

  // Opens the file at path for reading and learns its size; a path ending
  // in ".001" opens the volumes after it too, up to the first one missing.
  [[nodiscard]] int open(const char* path);
  // Reads size bytes at data (which must outlive the reads), named name in
  // messages.
  [[nodiscard]] int open_memory(const uint8_t* data, uint64_t size, const char* name);
  uint64_t size() const { return size_; }
  const char* path() const { return path_ ? path_.get() : ""; }
  uint64_t volume_count() const { return volume_count_; }
  // Opened by a first volume's name: a set of volumes, however many were found.
  bool split() const { return split_; }
  // The name the volume after the last one found would have, for the
  // message that says it is missing (a new block, or null).
  char* next_volume_name() const;
  // The password its encrypted streams are read with (null: none to give or
  // ask for); it must outlive the reads.
  void use_password(Password* password) { password_ = password; }
  Password* password() const { return password_; }
  // Reads exactly count bytes from offset; fails when they are not all inside
  // the file or the Shell cannot give them.
  [[nodiscard]] int read_at(uint64_t offset, uint8_t* buffer, uint64_t count);

 private:
  void close();
  [[nodiscard]] int take_path(const char* path);
  [[nodiscard]] int add_volume(const char* path, bool may_be_missing, bool* ret_found);
  [[nodiscard]] int read_in_volume(ArchiveVolume* volume, uint64_t offset, uint8_t* buffer,
                                   uint64_t count);

  ArchiveVolume* volumes_ = nullptr;  // malloc array
  uint64_t volume_count_ = 0;
  uint64_t volume_capacity_ = 0;
  const uint8_t* memory_ = nullptr;
  HeapPtr<char> path_;  // for messages
  uint64_t size_ = 0;
  ArchiveVolume* current_ = nullptr;  // the volume the Shell's next read comes from
  uint64_t position_ = 0;             // where in it
  bool split_ = false;
  Password* password_ = nullptr;
};
