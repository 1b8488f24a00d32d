// The entry point the fuzz targets read archives through, and inputs the
// fuzzers found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "archive_builder.h"
#include "ground/last_error.h"
#include "read/loaded_archive.h"

using namespace archive_builder;

namespace {

// open_archive_image on a malloc copy of the bytes; the record is released.
Outcome open_image_outcome(const Bytes& bytes, uint64_t* entry_count = nullptr) {
  return run_recording([&] {
    // An empty input still gets one byte, since malloc(0) may return null and the ownership check
    // below needs a real pointer to compare.
    uint8_t* image = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) memcpy(image, bytes.data(), bytes.size());
    LoadedArchive archive{};
    const int result = open_archive_image(image, bytes.size(), &archive);
    // Read before the release below, while the record is still filled in.
    if (entry_count != nullptr) *entry_count = archive.entry_count;
    EXPECT_EQ(archive.file_image, image) << "the record owns the image on every path";
    // Runs after a failed open too, as the record holds the image either way; a separate free here
    // would release it twice.
    free_loaded_archive(&archive);
    return result;
  });
}

TEST(OpenArchiveImage, AnImageInMemoryOpensAndFailsAsTheSameBytesInAFile) {
  ArchiveSpec spec;
  spec.entries = {directory("d"), file("d/a.txt", text("abc")), file("b", text("xyz"))};
  const Bytes archive = build_archive(spec);
  Bytes cut(archive.begin(), archive.end() - 1);
  Bytes zip = {0x50, 0x4B, 0x03, 0x04, 0, 0};
  // The flipped bit always changes the byte, and refresh_crcs must come after it to work on the
  // altered bytes.
  Bytes bad_header = archive;
  bad_header[bad_header.size() - 2] ^= 0x40;
  refresh_crcs(&bad_header);
  // No result is fixed here, only that both ways agree in result and message; the valid archive's
  // success is pinned down after the loop.
  for (const Bytes& bytes : {archive, cut, zip, Bytes{}, bad_header}) {
    const Outcome from_file = open_outcome(bytes);
    const Outcome from_memory = open_image_outcome(bytes);
    EXPECT_EQ(from_memory.result, from_file.result) << from_file.message;
    EXPECT_EQ(from_memory.message, from_file.message);
  }
  uint64_t entries = 0;
  EXPECT_EQ(open_image_outcome(archive, &entries).result, 0);
  // The directory counts as an entry beside the two files.
  EXPECT_EQ(entries, 3u);
}

}  // namespace
