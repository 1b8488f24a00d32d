// create_directory_chain and create_parent_directories: every missing
// directory along a path, prefixes as typed, both separators, the 1023-byte
// limit, the root.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/directory_chain.h"
#include "ground/last_error.h"
#include "unit/support/test_support.h"

namespace {

using test_support::is_directory;
using test_support::last_message;
using test_support::list_tree;
using test_support::TempDir;
using test_support::write_file;

using Tree = std::vector<std::string>;

// Relative paths are walked in a fresh directory made the current one.
class FsDirectoryChain : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is saved before the change.
  // If either step fails, the ASSERT ends SetUp and the test body does not run, so relative paths
  // are not created in the directory the tests were started from.
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof(saved_)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // TearDown runs before the fixture's members are destroyed, so the process has left the
  // temporary directory by the time dir_ goes.
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }
  Tree tree() const { return list_tree(dir_.path()); }

  TempDir dir_;
  char saved_[PATH_MAX] = {};
};

struct ChainCase {
  const char* path;
  // Parents come before their children, as in {"a", "a/b"}, because mkdir makes one level at a
  // time.
  Tree before;  // directories made first
  // Directories are written with a closing slash, a parent ahead of what it holds. The comparison
  // is exact, so a stray entry fails the row as much as a missing one.
  Tree after;   // the whole tree afterwards
};

// gtest calls this to show the parameter of a failing row, which then appears as its path.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

// TestWithParam would bring in a second testing::Test base beside the fixture's own.
// WithParamInterface adds only the parameter.
class Chain : public FsDirectoryChain, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, CreatesEveryMissingPrefix) {
  for (const std::string& directory : GetParam().before)
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  // A planted message shows that a successful call leaves the last error alone, also when there
  // was nothing to create.
  set_error("before");
  ASSERT_EQ(create_directory_chain(GetParam().path), 0) << last_message();
  EXPECT_EQ(last_message(), "before");
  EXPECT_EQ(tree(), GetParam().after);
}

// On Linux a backslash is an ordinary character in a file name, so the backslash rows also show
// that it is taken as a separator: "a\b/c" must give three nested directories, not one named "a\b"
// with c inside. For the volume rows a directory called "fs0:" in the current one stands in for
// the volume, and it has to be made beforehand because the chain does not create it.
INSTANTIATE_TEST_SUITE_P(Fs, Chain,
                         ::testing::Values(ChainCase{"a", {}, {"a/"}},
                                           ChainCase{"a/b/c", {}, {"a/", "a/b/", "a/b/c/"}},
                                           ChainCase{"a\\b\\c", {}, {"a/", "a/b/", "a/b/c/"}},
                                           ChainCase{"a\\b/c", {}, {"a/", "a/b/", "a/b/c/"}},
                                           // Trailing separators are dropped.
                                           ChainCase{"a/b//", {}, {"a/", "a/b/"}},
                                           ChainCase{"a\\b\\", {}, {"a/", "a/b/"}},
                                           // A doubled separator only repeats a prefix.
                                           ChainCase{"a//b", {}, {"a/", "a/b/"}},
                                           // Nothing to create: success, nothing changes.
                                           ChainCase{"a/b", {"a", "a/b"}, {"a/", "a/b/"}},
                                           ChainCase{"a/b/c", {"a"}, {"a/", "a/b/", "a/b/c/"}},
                                           ChainCase{"/", {}, {}}, ChainCase{"\\", {}, {}},
                                           // A volume name is only checked.
                                           ChainCase{"fs0:", {"fs0:"}, {"fs0:/"}},
                                           ChainCase{"fs0:\\d", {"fs0:"}, {"fs0:/", "fs0:/d/"}}));

// The prefixes above the temporary directory exist already and are passed over. Only x and x/y are
// new.
TEST_F(FsDirectoryChain, AbsolutePathWalksFromTheRoot) {
  const std::string path = dir_ / "x/y";
  ASSERT_EQ(create_directory_chain(path.c_str()), 0) << last_message();
  EXPECT_EQ(tree(), (Tree{"x/", "x/y/"}));
}

// A path of the given length made of short components below the temporary
// directory, so that every prefix is a valid directory name.
std::string deep_path(const std::string& base, size_t length) {
  // The base must be shorter than the length asked for, or the subtraction below wraps round. Each
  // turn adds nine bytes and stops with one to nine still to fill.
  std::string path = base;
  while (path.size() + 9 < length) path += "/ddddddd";
  // Fills up to the exact length. From a base of 15 bytes to 1023, the loop runs 111 times and
  // reaches 1014; the slash and eight letters make 1023.
  path += "/" + std::string(length - path.size() - 1, 'e');
  return path;
}

TEST_F(FsDirectoryChain, PathOf1023BytesIsWalked) {
  const std::string path = deep_path(dir_.path(), 1023);
  ASSERT_EQ(path.size(), 1023u);
  ASSERT_EQ(create_directory_chain(path.c_str()), 0) << last_message();
  EXPECT_TRUE(is_directory(path));
}

TEST_F(FsDirectoryChain, TrailingSeparatorsCountTowardsTheLimit) {
  // The length is taken before trailing separators are dropped. 1022 bytes and one slash make 1023
  // and pass; a second slash makes 1024 and is refused, though both name the same directory.
  const std::string path = deep_path(dir_.path(), 1022) + "/";
  ASSERT_EQ(path.size(), 1023u);
  ASSERT_EQ(create_directory_chain(path.c_str()), 0) << last_message();
  EXPECT_TRUE(is_directory(path));
  EXPECT_EQ(create_directory_chain((deep_path(dir_.path(), 1022) + "//").c_str()), 1);
  EXPECT_EQ(last_message(), "output path is too long");
}

TEST_F(FsDirectoryChain, PathOf1024BytesOrEmptyIsRefusedAndNothingIsCreated) {
  const std::string path = deep_path(dir_.path(), 1024);
  ASSERT_EQ(path.size(), 1024u);
  EXPECT_EQ(create_directory_chain(path.c_str()), 1);
  EXPECT_EQ(last_message(), "output path is too long");
  // Without this reset the message left by the long path would satisfy the check for the empty
  // one, which is refused with the same text.
  set_error("before");
  EXPECT_EQ(create_directory_chain(""), 1);
  EXPECT_EQ(last_message(), "output path is too long");
  EXPECT_EQ(create_directory_chain(std::string(5000, 'a').c_str()), 1);
  EXPECT_EQ(last_message(), "output path is too long");
  // The refused long path starts with short, valid components, so an empty tree shows that the
  // length is judged before the first directory is made.
  EXPECT_TRUE(tree().empty());
}

TEST_F(FsDirectoryChain, FileInTheWayFailsAndEarlierDirectoriesStay) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  write_file("a/file", {'x'});
  EXPECT_EQ(create_directory_chain("a/file/sub"), 1);
  // The message names the prefix that failed, not the whole path asked for.
  EXPECT_EQ(last_message(), "cannot create directory a/file: a file of that name exists");
  set_error("before");
  // a/made is created before a/made/../file is found to be a file.
  EXPECT_EQ(create_directory_chain("a/made/../file/sub"), 1);
  EXPECT_EQ(last_message(), "cannot create directory a/made/../file: a file of that name exists");
  // A failure undoes nothing: a/made stays although the call returned 1.
  EXPECT_EQ(tree(), (Tree{"a/", "a/file", "a/made/"}));
}

// A volume that is not there ends the walk at once. It is not created as a directory, and neither
// is anything below it.
TEST_F(FsDirectoryChain, MissingVolumeIsNamed) {
  EXPECT_EQ(create_directory_chain("fs9:\\out\\sub"), 1);
  EXPECT_EQ(last_message(), "no such volume: fs9:");
  EXPECT_EQ(tree(), Tree{});
}

TEST_F(FsDirectoryChain, MissingParentIsReportedWithTheStatus) {
  // /proc takes no new directories.
  EXPECT_EQ(create_directory_chain("/proc/tarnel-none/sub"), 1);
  EXPECT_EQ(last_message(),
            "cannot create directory /proc/tarnel-none: No such file or directory");
}

TEST_F(FsDirectoryChain, InvalidUtf8PrefixIsRefused) {
  // The three bytes encode a surrogate, which UTF-8 does not allow. Prefixes are checked as the
  // walk reaches them, so ok is already made when the bad one is refused.
  EXPECT_EQ(create_directory_chain("ok/bad\xED\xA0\x80/more"), 1);
  EXPECT_EQ(last_message(), "invalid UTF-8 archive path");
  EXPECT_EQ(tree(), (Tree{"ok/"}));
}

struct ParentCase {
  const char* path;
  Tree after;
};

void PrintTo(const ParentCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class Parents : public FsDirectoryChain, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(Parents, CreatesTheDirectoriesAboveTheFile) {
  set_error("before");
  // What follows the last separator is taken as the file's name and not created. With no separator
  // there is nothing to do, so an empty path succeeds here while create_directory_chain refuses
  // it.
  ASSERT_EQ(create_parent_directories(GetParam().path), 0) << last_message();
  EXPECT_EQ(last_message(), "before");
  EXPECT_EQ(tree(), GetParam().after);
}

// "a/b/" ends in a separator, so its file name is empty and b itself is created.
INSTANTIATE_TEST_SUITE_P(Fs, Parents,
                         ::testing::Values(ParentCase{"name", {}}, ParentCase{"", {}},
                                           ParentCase{"a/name", {"a/"}},
                                           ParentCase{"a\\b/c", {"a/", "a/b/"}},
                                           ParentCase{"a/b\\c", {"a/", "a/b/"}},
                                           ParentCase{"a/b/", {"a/", "a/b/"}},
                                           // The root needs nothing created.
                                           ParentCase{"\\name", {}}, ParentCase{"/name", {}}));

// The chain's own message comes through unchanged and names f, the prefix in the way, not the file
// whose parents were wanted.
TEST_F(FsDirectoryChain, ParentChainFailureIsPassedOn) {
  write_file("f", {'x'});
  EXPECT_EQ(create_parent_directories("f/sub/name"), 1);
  EXPECT_EQ(last_message(), "cannot create directory f: a file of that name exists");
}

}  // namespace
