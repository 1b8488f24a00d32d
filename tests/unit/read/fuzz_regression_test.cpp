// The entry point the fuzz targets read archives through, and inputs the
// fuzzers found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ground/last_error.h"
#include "read/archive_file.h"
#include "read/loaded_archive.h"
#include "unit/support/archive_builder.h"

using namespace archive_builder;

namespace {

// The bytes read from memory as the fuzz targets read them, named as the
// file at path in messages; the record is released.
Outcome open_memory_outcome(const Bytes& bytes, const char* path, uint64_t* entry_count = nullptr) {
  return run_recording([&] {
    ArchiveFile file;
    if (file.open_memory(bytes.data(), bytes.size(), path) != 0) return 1;
    LoadedArchive archive{};
    const int result = read_archive_header(&file, &archive);
    if (entry_count != nullptr) *entry_count = archive.entry_count;
    free_loaded_archive(&archive);
    return result;
  });
}

TEST(OpenArchiveInMemory, BytesInMemoryOpenAndFailAsTheSameBytesInAFile) {
  ArchiveSpec spec;
  spec.entries = {directory("d"), file("d/a.txt", text("abc")), file("b", text("xyz"))};
  const Bytes archive = build_archive(spec);
  Bytes cut(archive.begin(), archive.end() - 1);
  Bytes zip = {0x50, 0x4B, 0x03, 0x04, 0, 0};
  Bytes bad_header = archive;
  bad_header[bad_header.size() - 2] ^= 0x40;
  refresh_crcs(&bad_header);
  for (const Bytes& bytes : {archive, cut, zip, Bytes{}, bad_header}) {
    TempFile file(bytes);
    const Outcome from_file = run_recording([&] {
      LoadedArchive archive{};
      return open_archive_header(file.path(), &archive);
    });
    const Outcome from_memory = open_memory_outcome(bytes, file.path());
    EXPECT_EQ(from_memory.result, from_file.result) << from_file.message;
    EXPECT_EQ(from_memory.message, from_file.message);
  }
  uint64_t entries = 0;
  EXPECT_EQ(open_memory_outcome(archive, "memory.7z", &entries).result, 0);
  EXPECT_EQ(entries, 3u);
}

}  // namespace
