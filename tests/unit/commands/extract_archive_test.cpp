// The x command on hand-made archives: what is written, what is reported,
// and what is left alone when an entry fails.
#include "commands/extract_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/support/archive_builder.h"
#include "unit/support/test_support.h"

namespace ab = archive_builder;
using test_support::Bytes;

namespace {

// Builds archives in memory with archive_builder, runs extract_archive on them and compares the
// printed lines, the error text and the directory tree left behind. The tests follow the two
// stages of the command: entry names are checked as a whole before anything is written, whereas a
// failure during writing keeps the files finished earlier. Most archives come straight from
// build_archive; tests that need a damaged one take the parts, change one of them and assemble the
// file themselves. Each test works in its own temporary directory.
struct Extraction {
  int result;
  std::vector<std::string> lines;
  std::string message;
  std::string archive;  // its path, gone once extract returns
};

// Writes the bytes to a temporary file, extracts it into out and collects what the command printed
// and recorded. The directory is not created here, so a test that wants it to exist beforehand has
// to make it.
Extraction extract(const Bytes& archive_bytes, const std::string& out) {
  // Must stay alive until the command has finished, since the request holds only its path.
  ab::TempFile archive(archive_bytes);
  Extraction extraction{};
  const std::string printed = test_support::capture_stdout(
      [&] {
        CommandRequest request = plain_request(CommandKind::extract, archive.path());
        request.output_directory = out.c_str();
        extraction.result = extract_archive(request);
      });
  size_t start = 0;
  // Cuts the output at each line feed, so "a\nb\n" gives the lines a and b. Text after the last
  // line feed would be dropped.
  for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    extraction.lines.push_back(printed.substr(start, end - start));
  }
  // Fetched after success as well, so result has to be checked before the message means anything.
  extraction.message = test_support::last_message();
  extraction.archive = archive.path();
  return extraction;
}

// Builds the archive of spec with the given CRCs in place of the right ones. crcs needs one value
// for each entry that is not a directory, in entry order, because sizes and CRCs are matched by
// position.
Bytes with_crcs(const ab::ArchiveSpec& spec, const std::vector<uint32_t>& crcs) {
  ab::ArchiveParts parts = ab::build_parts(spec);
  std::vector<uint64_t> sizes;
  for (const ab::Entry& entry : spec.entries) {
    if (!entry.is_directory) sizes.push_back(entry.data.size());
  }
  // The exchange is made on the parts, before the file is put together, so the headers stay
  // consistent and only the file's own CRC disagrees with its data.
  parts.header.substreams_info = ab::substreams_info(sizes, crcs);
  return ab::assemble(parts);
}

TEST(ExtractArchive, WritesEveryEntryAndReportsItsOutputPath) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  // d/sub/ has no entry of its own: the directory must be made for e.txt, and no Directory line is
  // printed for it.
  spec.entries = {ab::directory("d/"), ab::file("d/a.txt", ab::text("abc")),
                  ab::file("d/sub/e.txt", {}),
                  ab::file("top.bin", test_support::random_bytes(5000, 1))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Directory " + out + "/d/",
                                               "Extracted " + out + "/d/a.txt (3 bytes)",
                                               "Extracted " + out + "/d/sub/e.txt (0 bytes)",
                                               "Extracted " + out + "/top.bin (5000 bytes)"}));
  EXPECT_EQ(test_support::list_tree(out),
            (std::vector<std::string>{"d/", "d/a.txt", "d/sub/", "d/sub/e.txt", "top.bin"}));
  EXPECT_EQ(test_support::read_file(out + "/d/a.txt"), ab::text("abc"));
  // random_bytes gives the same bytes again for the same size and seed, so the contents need not
  // be kept.
  EXPECT_EQ(test_support::read_file(out + "/top.bin"), test_support::random_bytes(5000, 1));
}

struct Refused {
  const char* rule;
  std::vector<ab::Entry> entries;
  const char* message;
};

// Makes a failing case print its rule rather than the raw bytes of its entries.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.rule; }

class ExtractRefusal : public ::testing::TestWithParam<Refused> {};

// Every entry is checked before anything is written: not even the output
// directory is made, and the message names the entry.
TEST_P(ExtractRefusal, NamesTheEntryAndWritesNothing) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = GetParam().entries;
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, GetParam().message);
  EXPECT_TRUE(x.lines.empty());
  // Lists the parent of out, so even an empty output directory would be noticed.
  EXPECT_EQ(test_support::list_tree(dir.path()), std::vector<std::string>{});
}

// Names collide when they match after letter case is ignored (Latin-1 letters included) and
// trailing dots, trailing blanks and "." components are dropped. The message names the later entry
// first and then the earlier one it meets: of "x", "x." and "x ", the second is reported and the
// third is never reached. A file also collides with an entry that needs a directory in its place,
// as p does with P/q. Two directories that meet are not a collision, so every collision case
// involves at least one file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractRefusal,
    ::testing::Values(Refused{"unsafe_third_entry",
                              {ab::file("one", ab::text("1")), ab::file("two", ab::text("2")),
                               ab::file("../evil", ab::text("3")), ab::file("four", ab::text("4"))},
                              "unsafe archive member path: ../evil"},
                      Refused{"unsafe_first_entry",
                              {ab::file("fs1:x", ab::text("1"))},
                              "unsafe archive member path: fs1:x (the firmware takes a name "
                              "with ':' for a volume)"},
                      Refused{"unsafe_name_shown_escaped",
                              {ab::file("a/../\x1b[2J", ab::text("1"))},
                              "unsafe archive member path: a/../\\x1B[2J"},
                      Refused{"letter_case",
                              {ab::file("A", ab::text("1")), ab::file("a", ab::text("2"))},
                              "archive member a collides with A"},
                      Refused{"trailing_dot_and_blank",
                              {ab::file("x", ab::text("1")), ab::file("x.", ab::text("2")),
                               ab::file("x ", ab::text("3"))},
                              "archive member x. collides with x"},
                      Refused{"same_name_twice",
                              {ab::file("same", ab::text("1")), ab::file("same", ab::text("2"))},
                              "archive member same collides with same"},
                      Refused{"file_after_directory_of_another_case",
                              {ab::directory("e/"), ab::file("e/in", ab::text("1")),
                               ab::file("E", ab::text("2"))},
                              "archive member E collides with e/"},
                      Refused{"directory_after_file",
                              {ab::file("d", ab::text("1")), ab::directory("D/")},
                              "archive member D/ collides with d"},
                      Refused{"file_where_a_later_entry_needs_a_directory",
                              {ab::file("p", ab::text("1")), ab::file("P/q", ab::text("2"))},
                              "archive member P/q collides with p"},
                      Refused{"dot_components",
                              {ab::file("a/b", ab::text("1")), ab::file("./a/./b", ab::text("2"))},
                              "archive member ./a/./b collides with a/b"},
                      Refused{"file_that_is_the_output_directory",
                              {ab::file(".", ab::text("1"))},
                              "archive member . collides with the output directory"},
                      Refused{"latin1_letter_case",
                              {ab::file("caf\xC3\xA9", ab::text("1")),
                               ab::file("CAF\xC3\x89", ab::text("2"))},
                              "archive member CAF\xC3\x89 collides with caf\xC3\xA9"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.rule); });

// Counterpart of the refusals above: d/, D/ and the parent of "d. /c" all come to the same name,
// and "./" is the output directory itself, but these are directories and may meet. The files in
// them, a, b and c, stay distinct.
TEST(ExtractArchive, DirectoriesMeetingUnderOtherSpellingsAreNoCollision) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/"), ab::file("d/a", ab::text("1")),
                  ab::directory("D/"), ab::file("D/b", ab::text("2")),
                  ab::directory("./"), ab::file("d. /c", ab::text("3"))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  // One line for each of the six entries, including the directories that repeat an earlier one.
  EXPECT_EQ(x.lines.size(), 6u);
}

// A name holding a line feed or an escape sequence prints as one line, its
// control characters as \xNN; the file on disk keeps the name.
TEST(ExtractArchive, ControlCharactersOfNamesArePrintedEscaped) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  // Printed raw, the line feed in the first name would split its report in two, and the second
  // line would look like separate output. 0x7F counts as a control character too.
  spec.entries = {ab::file("a\nF 1 fake", ab::text("1")), ab::file("b\x1b[2J\x7f", ab::text("2"))};
  const std::string out = dir / "out";
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  // In \x0AF the escape is \x0A; the F after it belongs to the name.
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Extracted " + out + "/a\\x0AF 1 fake (1 bytes)",
                                               "Extracted " + out + "/b\\x1B[2J\\x7F (1 bytes)"}));
  EXPECT_EQ(test_support::read_file(out + "/a\nF 1 fake"), ab::text("1"));
  EXPECT_EQ(test_support::read_file(out + "/b\x1b[2J\x7f"), ab::text("2"));
}

// A directory on disk is never replaced by a file of the archive, and the
// files written before stay.
TEST(ExtractArchive, ExistingDirectoryIsNotReplacedByAFile) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  // The file inside makes the directory non-empty, so its loss would show in the listing.
  ASSERT_TRUE(
      test_support::run_shell("mkdir -p '" + out + "/taken' && touch '" + out + "/taken/keep'"));
  ab::ArchiveSpec spec;
  // The order matters: first is written before taken runs into the directory, because the state of
  // the disk is not part of the name check made in advance.
  spec.entries = {ab::file("first", ab::text("1")), ab::file("taken", ab::text("2"))};
  const Extraction x = extract(ab::build_archive(spec), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, "output path is a directory: " + out + "/taken");
  EXPECT_EQ(test_support::list_tree(out),
            (std::vector<std::string>{"first", "taken/", "taken/keep"}));
}

TEST(ExtractArchive, ReplacedFileLeavesNoTemporaryFile) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  // An existing f sends the extraction down the path that replaces a file.
  ASSERT_TRUE(test_support::run_shell("mkdir -p '" + out + "' && echo old > '" + out + "/f'"));
  ab::ArchiveSpec spec;
  // The second entry is a real file with a name like that of a temporary file. It must arrive with
  // its own contents, neither taken for a leftover nor overwritten while f is being replaced.
  spec.entries = {ab::file("f", ab::text("new")), ab::file("~TRNL0.TMP", ab::text("not a temp"))};
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(test_support::list_tree(out), (std::vector<std::string>{"f", "~TRNL0.TMP"}));
  EXPECT_EQ(test_support::read_file(out + "/f"), ab::text("new"));
  EXPECT_EQ(test_support::read_file(out + "/~TRNL0.TMP"), ab::text("not a temp"));
}

// Each file is checked as its bytes arrive: those checked before stay, the
// failing one is never left under its name, nor is its temporary file.
TEST(ExtractArchive, CrcMismatchKeepsTheCheckedFilesAndNothingOfTheFailingOne) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("a.txt", ab::text("abc")), ab::file("sub/b.txt", ab::text("bbb")),
                  ab::file("c.txt", ab::text("c"))};
  // Flipping one bit is enough to guarantee a CRC that differs from the right one.
  const uint32_t wrong = ab::crc_of(ab::text("bbb")) ^ 1;
  const Bytes archive =
      with_crcs(spec, {ab::crc_of(ab::text("abc")), wrong, ab::crc_of(ab::text("c"))});
  const std::string out = dir / "out";
  const Extraction x = extract(archive, out);
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.message, "file CRC mismatch: sub/b.txt");
  // The extraction stops at the mismatch, so c.txt is neither written nor reported although its
  // CRC is right.
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Extracted " + out + "/a.txt (3 bytes)"}));
  // sub/ remains because it has to exist before the bytes of b.txt can be written and checked.
  EXPECT_EQ(test_support::list_tree(out), (std::vector<std::string>{"a.txt", "sub/"}));
}

TEST(ExtractArchive, DamagedPackedDataLeavesNoFile) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("a.txt", test_support::text_bytes(20000, 3))};
  ab::ArchiveParts parts = ab::build_parts(spec);
  // XOR with a non-zero value always changes the byte. Damage in the middle leaves the start of
  // the stream intact, so decoding begins normally; the message is not compared, since such damage
  // can show as a decoder error or as a wrong CRC.
  parts.packed_area[parts.packed_area.size() / 2] ^= 0x55;
  const std::string out = dir / "out";
  const Extraction x = extract(ab::assemble(parts), out);
  EXPECT_EQ(x.result, 1);
  EXPECT_TRUE(x.lines.empty());
  EXPECT_EQ(test_support::list_tree(out), std::vector<std::string>{});
}

TEST(ExtractArchive, EntryReplacesAnExistingFileCompletely) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  // The old contents are longer than the new ones, so writing over them without cutting the file
  // would leave a tail behind "2nd".
  ASSERT_TRUE(test_support::run_shell("mkdir -p '" + out + "' && echo 'the longer old one' > '" +
                                      out + "/same'"));
  ab::ArchiveSpec spec;
  spec.entries = {ab::file("same", ab::text("2nd"))};
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(test_support::read_file(out + "/same"), ab::text("2nd"));
  EXPECT_EQ(test_support::list_tree(out), std::vector<std::string>{"same"});
}

TEST(ExtractArchive, ExistingDirectoriesAreAcceptedAndStillReported) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  // Both directories exist in advance, so the command creates nothing and must still print a line
  // for each entry.
  ASSERT_TRUE(test_support::run_shell("mkdir -p '" + out + "/d/e'"));
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/"), ab::directory("d/e/")};
  const Extraction x = extract(ab::build_archive(spec), out);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(x.lines, (std::vector<std::string>{"Directory " + out + "/d/",
                                               "Directory " + out + "/d/e/"}));
}

TEST(ExtractArchive, DirectoryOnlyArchiveWithSolidDataIsRefusedBeforeWriting) {
  test_support::TempDir dir;
  ab::ArchiveSpec spec;
  spec.entries = {ab::directory("d/")};
  // A spec with only directories has no file data, so a folder is added by hand: the packed bytes,
  // their position and size, and the coder. No entry claims what it unpacks to.
  ab::ArchiveParts parts = ab::build_parts(spec);
  const ab::PackedStream stream = ab::pack_lzma1(ab::text("stray bytes"));
  parts.packed_area = stream.packed;
  parts.header.pack_info = ab::pack_info(0, stream.packed.size());
  // 11 is the length of "stray bytes", so the folder itself is consistent and only its lack of an
  // owner is wrong.
  parts.header.unpack_info = ab::unpack_info(stream.coder, 11);
  const std::string out = dir / "out";
  const Extraction x = extract(ab::assemble(parts), out);
  EXPECT_EQ(x.result, 1);
  // The archive gets its path inside extract, so the expected text takes it from there.
  EXPECT_EQ(x.message, "malformed 7z header: a folder's data belongs to no entry, in " + x.archive);
  EXPECT_FALSE(test_support::exists(out));
}

TEST(ExtractArchive, Lzma2AndEncodedHeadersExtractAlike) {
  test_support::TempDir dir;
  // The second pass changes only whether the header is encoded; both must give the same files.
  for (const bool encoded : {false, true}) {
    ab::ArchiveSpec spec;
    spec.coder = ab::Coder::lzma2;
    spec.encoded = encoded;
    spec.encoding.coder = ab::Coder::lzma2;
    // Random bytes do not compress, and 70000 of them exceed the 64 KiB that an uncompressed LZMA2
    // chunk can hold, so this part cannot fit in one such chunk. The text after it compresses
    // well.
    const Bytes data = test_support::concat(test_support::random_bytes(70000, 5),
                                            test_support::text_bytes(150000, 6));
    // The single byte of x/small follows 70000 + 150000 = 220000 bytes of x/data, so an error in
    // splitting the unpacked data would show in its contents.
    spec.entries = {ab::file("x/data", data), ab::file("x/small", ab::text("s"))};
    // Separate output directories keep the second pass from finding the files of the first.
    const std::string out = dir / (encoded ? "encoded" : "plain");
    const Extraction x = extract(ab::build_archive(spec), out);
    ASSERT_EQ(x.result, 0) << x.message;
    EXPECT_EQ(test_support::read_file(out + "/x/data"), data);
    EXPECT_EQ(test_support::read_file(out + "/x/small"), ab::text("s"));
  }
}

}  // namespace
