// The InputSet primitives: entry slots, path joining, the data limit.
#include <gtest/gtest.h>

#include <string>

#include "create/input_set.h"
#include "format/limits.h"
#include "platform/owners.h"
#include "unit/test_support.h"

namespace {

using test_support::last_message;

using Set = InputSet;

// Checks how an input set takes in entries, paths and file data. add_entry fills a slot at the
// current data size, the two join functions build a native path and an archive name from the same
// pieces, and collect_file puts an entry and its file's bytes into the set. The collect tests pin
// the order of its steps: the size limit comes first, then the entry, then opening and reading, so
// a late failure leaves the entry behind.
TEST(CreateAddEntry, CopiesTheNameAndTakesTheCurrentDataSize) {
  Set set;
  set.data_size = 7;
  char name[] = "docs/a.txt";
  ASSERT_EQ(add_entry(&set, name, 3, 0), 0);
  name[0] = 'X';  // the set holds its own copy
  const ArchiveEntry& entry = set.entries[0];
  EXPECT_STREQ(entry.name, "docs/a.txt");
  EXPECT_EQ(entry.name_length, 10u);
  EXPECT_EQ(entry.size, 3u);
  EXPECT_EQ(entry.data_offset, 7u);
  EXPECT_EQ(entry.crc, 0u);
  EXPECT_EQ(entry.is_directory, 0u);
}

TEST(CreateAddEntry, CapacityDoublesFrom16To4096AndA4097thEntryIsRefused) {
  Set set;
  uint64_t expected_capacity = 0;
  for (uint64_t i = 0; i < kMaxEntries; ++i) {
    // Growth happens on the add that finds the set full: at i = 0 to 16, at i = 16 to 32, and last
    // at i = 2048 to 4096.
    if (i == expected_capacity) expected_capacity = i == 0 ? 16 : 2 * i;
    ASSERT_EQ(add_entry(&set, "n", 0, i % 2), 0) << i;
    ASSERT_EQ(set.entry_capacity, expected_capacity) << i;
  }
  EXPECT_EQ(set.entry_capacity, 4096u);
  EXPECT_EQ(add_entry(&set, "n", 0, 1), 1);
  EXPECT_EQ(last_message(), "too many archive entries");
  EXPECT_EQ(set.entry_count, 4096u);
}

struct JoinCase {
  const char* base;
  const char* child;
  const char* native;
  const char* archive;
};

void PrintTo(const JoinCase& c, std::ostream* out) {
  *out << '"' << c.base << "\" + \"" << c.child << '"';
}

class CreateJoinPaths : public ::testing::TestWithParam<JoinCase> {};

// A trailing backslash ends a native path but is an ordinary byte of a name.
TEST_P(CreateJoinPaths, SeparatorOnlyWhenTheBaseLacksOne) {
  const JoinCase& c = GetParam();
  // Each join returns a heap string the caller owns; HeapPtr takes it over at once.
  HeapPtr<char> native(join_native_path(c.base, c.child));
  HeapPtr<char> archive(join_archive_path(c.base, c.child));
  EXPECT_STREQ(native.get(), c.native);
  EXPECT_STREQ(archive.get(), c.archive);
}

// An empty base gets no separator, so "a" stays relative instead of becoming a path from the root.
// A colon does not count as a separator, so "fs0:" gets one in both forms.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateJoinPaths,
    ::testing::Values(JoinCase{"fs0:\\docs", "a", "fs0:\\docs\\a", "fs0:\\docs/a"},
                      JoinCase{"fs0:\\docs\\", "a", "fs0:\\docs\\a", "fs0:\\docs\\/a"},
                      JoinCase{"docs/", "a", "docs/a", "docs/a"}, JoinCase{"", "a", "a", "a"},
                      JoinCase{"fs0:", "a", "fs0:\\a", "fs0:/a"}));

TEST(CreateCollectFile, RefusesDataBeyond128MiBBeforeAddingOrOpening) {
  Set set;
  // 11 bytes against 10 left is the smallest excess. The path does not exist, so opening before
  // checking would give a different message.
  set.data_size = kMaxUnpackedSize - 10;  // as if 10 bytes were left
  EXPECT_EQ(collect_file(&set, "/nonexistent/input", "big", 11), 1);
  EXPECT_EQ(last_message(), "uncompressed archive exceeds 128 MiB limit");
  EXPECT_EQ(set.entry_count, 0u);
  EXPECT_EQ(set.data, nullptr);
}

TEST(CreateCollectFile, EmptyFileIsAddedWithoutOpeningOrGrowingData) {
  Set set;
  // Success with a path that does not exist shows that size 0 skips the open.
  ASSERT_EQ(collect_file(&set, "/nonexistent/input", "empty", 0), 0);
  EXPECT_EQ(set.entry_count, 1u);
  EXPECT_EQ(set.data, nullptr);
  EXPECT_EQ(set.data_capacity, 0u);
}

TEST(CreateCollectFile, UnopenableFileKeepsItsEntryAndLeavesTheSizeUnchanged) {
  Set set;
  EXPECT_EQ(collect_file(&set, "/nonexistent/input", "gone", 5), 1);
  EXPECT_EQ(last_message(), "cannot open /nonexistent/input: not found (0x800000000000000e)");
  // The entry was added before the open failed and is not taken back; data_size moves only with
  // bytes really read.
  EXPECT_EQ(set.entry_count, 1u);
  EXPECT_EQ(set.data_size, 0u);
}

TEST(CreateCollectFile, FileShorterThanItsSizeIsAShortRead) {
  test_support::TempDir dir;
  test_support::write_file(dir / "f", {1, 2, 3});
  Set set;
  EXPECT_EQ(collect_file(&set, (dir / "f").c_str(), "f", 4), 1);
  EXPECT_EQ(last_message(), "cannot read " + (dir / "f") + ": 3 of 4 bytes read");
}

}  // namespace
