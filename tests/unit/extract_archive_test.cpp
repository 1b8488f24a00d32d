// The x command on hand-made archives: what is written, what is reported,
// and what is left alone when an entry fails.
#include "commands/extract_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

namespace ab = archive_builder;
using test_support::Bytes;

namespace {

// Builds small archives in memory, extracts them and compares the return value, the printed lines,
// the last error message and the files left on disk. Each test describes its entries in a spec and
// passes the built bytes to extract, which runs the command and gathers the outcome. To get a
// damaged or inconsistent archive, a test takes the spec apart with build_parts, changes one part
// and assembles the rest as it was. Printed paths use backslashes, while the tree on disk is read
// back with slashes.
struct Extraction {
  int result;
  std::vector<std::string> lines;
  std::string message;
};

// The bytes go through a temporary file because extract_archive takes a path. The message is read
// after the call; the tests compare it only when extraction failed.
Extraction extract(const Bytes& archive_bytes, const std::string& out) {
  ab::TempFile archive(archive_bytes);
  Extraction extraction{};
  const std::string printed = test_support::capture_stdout(
      [&] { extraction.result = extract_archive(archive.path(), out.c_str()); });
  size_t start = 0;
  // A line counts only once its newline is found: "a\nb\n" gives two lines, while "a\nb" would
  // give just "a".
  for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    extraction.lines.push_back(printed.substr(start, end - start));
  }
  extraction.message = test_support::last_message();
  return extraction;
}

// Gives an archive whose stored file CRCs are the caller's, everything else being built as usual.
// crcs needs one value for each entry that is not a directory, in entry order, because sizes are
// gathered that way.
Bytes with_crcs(const ab::ArchiveSpec& spec, const std::vector<uint32_t>& crcs) {
  ab::ArchiveParts parts = ab::build_parts(spec);
  std::vector<uint64_t> sizes;
  for (const ab::Entry& entry : spec.entries) {
    if (!entry.is_directory) sizes.push_back(entry.data.size());
  }
  parts.header.substreams_info = ab::substreams_info(sizes, crcs);
  return ab::assemble(parts);
}

TEST(ExtractArchive, WritesEveryEntryAndReportsItsOutputPath) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/"), ab::file("d/a.txt", ab::text("abc")),
                  ab::file("d/sub/e.txt", {}),
                  ab::file("top.bin", test_support::random_bytes(5000, 1))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  // One line per archive entry, in archive order. d/sub has no entry of its own, so it is created
  // for e.txt without a line and shows up only in the tree below.
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Directory " + out + "\\d\\",
                                               "Extracted " + out + "\\d\\a.txt (3 bytes)",
                                               "Extracted " + out + "\\d\\sub\\e.txt (0 bytes)",
                                               "Extracted " + out + "\\top.bin (5000 bytes)"}));
  EXPECT_EQ(test_support::list_tree(out),
            (std::vector<std::string>{"d/", "d/a.txt", "d/sub/", "d/sub/e.txt", "top.bin"}));
  EXPECT_EQ(test_support::read_file(out + "/d/a.txt"), ab::text("abc"));
  EXPECT_EQ(test_support::read_file(out + "/top.bin"), test_support::random_bytes(5000, 1));
}

TEST(ExtractArchive, UnsafeThirdEntryStopsAfterTheFirstTwo) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("one", ab::text("1")), ab::file("two", ab::text("2")),
                  ab::file("../evil", ab::text("3")), ab::file("four", ab::text("4"))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, "unsafe archive member path");
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Extracted " + out + "\\one (1 bytes)",
                                               "Extracted " + out + "\\two (1 bytes)"}));
  // The listing starts at the parent of out, since "../evil" would land there, beside out. "four"
  // is missing too: nothing after the refused entry is written.
  EXPECT_EQ(test_support::list_tree(dir.path()),
            (std::vector<std::string>{"out/", "out/one", "out/two"}));
}

// The folder's files are all checked before the first is written.
TEST(ExtractArchive, CrcMismatchWritesNoFileOfTheFolder) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("a.txt", ab::text("abc")), ab::file("sub/b.txt", ab::text("bbb")),
                  ab::file("c.txt", ab::text("c"))};
  // Flipping one bit ensures a value that differs from the true CRC. The bad file is the middle
  // one, so a.txt, though correct and earlier, shows whether writing waits for all the checks.
  const uint32_t wrong = ab::crc_of(ab::text("bbb")) ^ 1;
  const Bytes archive =
      with_crcs(spec, {ab::crc_of(ab::text("abc")), wrong, ab::crc_of(ab::text("c"))});
  const std::string out = dir / "out";
  const Extraction x = extract(archive, out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, "file CRC mismatch");
  EXPECT_TRUE(x.lines.empty());
  // Not even the output directory may exist, so it must not be created before the folder's data
  // has passed.
  EXPECT_FALSE(test_support::exists(out));
}

TEST(ExtractArchive, DamagedPackedDataLeavesTheDiskUntouched) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("a.txt", test_support::text_bytes(20000, 3))};
  ab::ArchiveParts parts = ab::build_parts(spec);
  // One byte in the middle of the packed data changes while the header stays intact. The message
  // is left open, as the test asks only that extraction fails before it writes.
  parts.packed_area[parts.packed_area.size() / 2] ^= 0x55;
  const std::string out = dir / "out";
  const Extraction x = extract(ab::assemble(parts), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_TRUE(x.lines.empty());
  EXPECT_FALSE(test_support::exists(out));
}

TEST(ExtractArchive, LaterEntryOfTheSameNameReplacesTheEarlier) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  // The first content has 20 bytes and the second 3, so a file that was overwritten but not cut to
  // the new length would keep 17 old bytes and fail the comparison.
  spec.entries = {ab::file("same", ab::text("the longer first one")),
                  ab::file("same", ab::text("2nd"))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(x.lines.size(), 2u);
  EXPECT_EQ(test_support::read_file(out + "/same"), ab::text("2nd"));
}

TEST(ExtractArchive, ExistingDirectoriesAreAcceptedAndStillReported) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  // mkdir -p creates out and out/d as well, so each directory the archive names is already there.
  ASSERT_TRUE(test_support::run_shell("mkdir -p '" + out + "/d/e'"));
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/"), ab::directory("d/e/")};
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Directory " + out + "\\d\\",
                                               "Directory " + out + "\\d\\e\\"}));
}

TEST(ExtractArchive, DirectoryOnlyArchiveWithSolidDataIsRefusedBeforeWriting) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/")};
  ab::ArchiveParts parts = ab::build_parts(spec);
  // The one entry is a directory and owns no data, yet the header is given a folder that unpacks
  // to 11 bytes, the length of "stray bytes". The mismatch has to be found before "d/" is created.
  const ab::PackedStream stream = ab::pack_lzma1(ab::text("stray bytes"));
  parts.packed_area = stream.packed;
  parts.header.pack_info = ab::pack_info(0, stream.packed.size());
  parts.header.unpack_info = ab::unpack_info(stream.coder, 11);
  const std::string out = dir / "out";
  const Extraction x = extract(ab::assemble(parts), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, "malformed 7z header: a folder's data belongs to no entry");
  EXPECT_FALSE(test_support::exists(out));
}

TEST(ExtractArchive, Lzma2AndEncodedHeadersExtractAlike) {
  test_support::TempDir dir;
  for (const bool encoded : {false, true}) {
    ab::ArchiveSpec spec;
    spec.coder = ab::Coder::lzma2;
    spec.encoded = encoded;
    spec.encoding.coder = ab::Coder::lzma2;
    // Random bytes hardly compress, and 70000 of them exceed the 65536 bytes that one uncompressed
    // LZMA2 chunk can hold, so a single such chunk cannot carry them.
    const Bytes data = test_support::concat(test_support::random_bytes(70000, 5),
                                            test_support::text_bytes(150000, 6));
    spec.entries = {ab::file("x/data", data), ab::file("x/small", ab::text("s"))};
    // Each round has its own output directory, so the second cannot pass on files left by the
    // first.
    const std::string out = dir / (encoded ? "encoded" : "plain");
    const Extraction x = extract(ab::build_archive(spec), out);
    ASSERT_EQ(x.result, 0) << x.message;
    EXPECT_EQ(test_support::read_file(out + "/x/data"), data);
    EXPECT_EQ(test_support::read_file(out + "/x/small"), ab::text("s"));
  }
}

}  // namespace
