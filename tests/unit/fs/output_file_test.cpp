// write_output_file and its pieces: a whole block becomes the file,
// replacing any file of that name; each failure records its message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fs/output_file.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::exists;
using test_support::last_message;
using test_support::list_tree;
using test_support::random_bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

int write_bytes(const std::string& path, const Bytes& data) {
  return write_output_file(path.c_str(), data.data(), data.size());
}

TEST(FsOutputFile, NewFileHoldsExactlyTheBlock) {
  TempDir dir;
  const Bytes data = random_bytes(100000, 1);
  ASSERT_EQ(write_bytes(dir / "new.bin", data), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "new.bin") == data);
}

TEST(FsOutputFile, ShorterFileReplacesALongerOneCompletely) {
  TempDir dir;
  write_file(dir / "out.bin", random_bytes(5000, 2));
  const Bytes data = {'s', 'h', 'o', 'r', 't'};
  ASSERT_EQ(write_bytes(dir / "out.bin", data), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "out.bin") == data);
}

TEST(FsOutputFile, ZeroByteBlockMakesAnEmptyFile) {
  TempDir dir;
  const uint8_t nothing = 0;
  ASSERT_EQ(write_output_file((dir / "empty").c_str(), &nothing, 0), 0) << last_message();
  ASSERT_TRUE(exists(dir / "empty"));
  EXPECT_TRUE(read_file(dir / "empty").empty());
  // And over an existing file.
  write_file(dir / "full", random_bytes(300, 3));
  ASSERT_EQ(write_output_file((dir / "full").c_str(), &nothing, 0), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "full").empty());
}

TEST(FsOutputFile, NameWithWildcardIsTakenLiterally) {
  TempDir dir;
  write_file(dir / "a", {'a'});
  write_file(dir / "b", {'b'});
  ASSERT_EQ(write_bytes(dir / "*", {'s', 't', 'a', 'r'}), 0) << last_message();
  EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"*", "a", "b"}));
  EXPECT_TRUE(read_file(dir / "a") == Bytes{'a'});
  EXPECT_TRUE(read_file(dir / "*") == (Bytes{'s', 't', 'a', 'r'}));
}

TEST(FsOutputFile, BackslashSeparatesLikeSlash) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(write_bytes(dir.path() + "\\sub\\f", {'x'}), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "sub/f") == Bytes{'x'});
}

TEST(FsOutputFile, MissingDirectoryReportsThePathAndTheStatusInWords) {
  TempDir dir;
  const std::string path = dir / "missing/file.bin";
  EXPECT_EQ(write_bytes(path, {'x'}), 1);
  EXPECT_EQ(last_message(), "cannot write " + path + ": No such file or directory");
  EXPECT_FALSE(exists(dir / "missing"));
}

TEST(FsOutputFile, ExistingDirectoryOfThatNameIsNeverReplaced) {
  TempDir dir;
  mkdir((dir / "taken").c_str(), 0755);
  write_file(dir / "taken/inside", {'k'});
  EXPECT_EQ(write_bytes(dir / "taken", {'x'}), 1);
  EXPECT_EQ(last_message(), "output path is a directory: " + (dir / "taken"));
  EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"taken/", "taken/inside"}));
}

// The new bytes go to a temporary file of a short name of our own beside
// the target, which is renamed into place: nothing else is left, and slots
// taken by other files are passed over and left as they were.
TEST(FsOutputFile, ReplacementLeavesOnlyTheTargetAndSparesNeighbours) {
  TempDir dir;
  write_file(dir / "out.bin", random_bytes(5000, 4));
  write_file(dir / "~TRNL0.TMP", {'n', '0'});
  write_file(dir / "~TRNL1.REC", {'n', '1'});
  const Bytes data = random_bytes(700, 5);
  ASSERT_EQ(write_bytes(dir / "out.bin", data), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "out.bin") == data);
  EXPECT_EQ(list_tree(dir.path()),
            (std::vector<std::string>{"out.bin", "~TRNL0.TMP", "~TRNL1.REC"}));
  EXPECT_TRUE(read_file(dir / "~TRNL0.TMP") == (Bytes{'n', '0'}));
}

// Until the commit the slot holds the record (naming the final file) and
// the temporary; abandoning removes both.
TEST(FsOutputFile, AbandonedFileRemovesItsTemporaryFileAndKeepsTheOldOne) {
  TempDir dir;
  write_file(dir / "keep", {'o', 'l', 'd'});
  OutputFile file{};
  ASSERT_EQ(output_begin(&file, (dir / "keep").c_str()), 0) << last_message();
  ASSERT_EQ(output_write(&file, "partial", 7), 0) << last_message();
  EXPECT_EQ(list_tree(dir.path()),
            (std::vector<std::string>{"keep", "~TRNL0.REC", "~TRNL0.TMP"}));
  const Bytes record = read_file(dir / "~TRNL0.REC");
  EXPECT_EQ(std::string(record.begin(), record.end()), "Tarnel replaces\nkeep\n");
  output_abandon(&file);
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{"keep"});
  EXPECT_TRUE(read_file(dir / "keep") == (Bytes{'o', 'l', 'd'}));
}

// A name as long as FAT takes gets a temporary of the same short length.
TEST(FsOutputFile, TemporaryNameNeverLengthensTheName) {
  TempDir dir;
  const std::string path = dir / std::string(255, 'n');
  write_file(path, {'o'});
  ASSERT_EQ(write_bytes(path, {'x'}), 0) << last_message();
  EXPECT_TRUE(read_file(path) == (Bytes{'x'}));
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{std::string(255, 'n')});
}

TEST(FsOutputFile, PiecesWrittenInTurnMakeTheWholeFile) {
  TempDir dir;
  OutputFile file{};
  ASSERT_EQ(output_begin(&file, (dir / "joined").c_str()), 0) << last_message();
  ASSERT_EQ(output_write(&file, "abc", 3), 0);
  ASSERT_EQ(output_write(&file, "", 0), 0);
  ASSERT_EQ(output_write(&file, "de", 2), 0);
  ASSERT_EQ(output_commit(&file), 0) << last_message();
  output_abandon(&file);
  EXPECT_TRUE(read_file(dir / "joined") == (Bytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{"joined"});
}

// A header known only at the end goes over its placeholder; what follows
// it stays, and a later write continues after the block.
TEST(FsOutputFile, BlockWrittenAtAnOffsetReplacesThoseBytesOnly) {
  TempDir dir;
  OutputFile file{};
  ASSERT_EQ(output_begin(&file, (dir / "patched").c_str()), 0) << last_message();
  ASSERT_EQ(output_write(&file, "0000tail", 8), 0);
  ASSERT_EQ(output_write_at(&file, 0, "head", 4), 0) << last_message();
  ASSERT_EQ(output_write_at(&file, 5, "A", 1), 0) << last_message();
  ASSERT_EQ(output_write(&file, "I", 1), 0);
  ASSERT_EQ(output_commit(&file), 0) << last_message();
  output_abandon(&file);
  EXPECT_TRUE(read_file(dir / "patched") == (Bytes{'h', 'e', 'a', 'd', 't', 'A', 'I', 'l'}));
}

TEST(FsOutputFile, NameTooLongForTheVolumeFailsBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string path = dir / std::string(300, 'n');
  EXPECT_EQ(write_bytes(path, {'x'}), 1);
  EXPECT_EQ(last_message().rfind("cannot write " + path.substr(0, 40), 0), 0u) << last_message();
  EXPECT_TRUE(list_tree(dir.path()).empty());
}

TEST(FsOutputFile, InvalidUtf8PathIsRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  EXPECT_EQ(write_bytes(dir / "bad\xC0\x80", {'x'}), 1);
  EXPECT_EQ(last_message(), "invalid UTF-8 archive path");
  EXPECT_TRUE(list_tree(dir.path()).empty());
}

}  // namespace
