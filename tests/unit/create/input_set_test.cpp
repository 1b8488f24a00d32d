// The InputSet primitives: entry slots, path joining, the size total.
#include <gtest/gtest.h>

#include <string>

#include "create/input_set.h"
#include "format/limits.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

// The 128 MiB of file data the in-memory writer was limited to.
constexpr uint64_t kOldDataLimit = 0x8000000;

using test_support::last_message;

using Set = InputSet;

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

TEST(CreateAddEntry, CapacityDoublesFrom16PastTheOld4096Bound) {
  Set set;
  uint64_t expected_capacity = 0;
  for (uint64_t i = 0; i < 5000; ++i) {
    if (i == expected_capacity) expected_capacity = i == 0 ? 16 : 2 * i;
    ASSERT_EQ(add_entry(&set, "n", 0, i % 2), 0) << i;
    ASSERT_EQ(set.entry_capacity, expected_capacity) << i;
  }
  EXPECT_EQ(set.entry_capacity, 8192u);
  EXPECT_EQ(set.entry_count, 5000u);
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
  HeapPtr<char> native = join_native_path(c.base, c.child);
  HeapPtr<char> archive = join_archive_path(c.base, c.child);
  // '|' in the expected native path stands for the platform's separator.
  std::string expected = c.native;
  for (char& ch : expected) {
    if (ch == '|') ch = kNativeSeparator;
  }
  EXPECT_EQ(std::string(native.get()), expected);
  EXPECT_STREQ(archive.get(), c.archive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateJoinPaths,
    ::testing::Values(JoinCase{"fs0:\\docs", "a", "fs0:\\docs|a", "fs0:\\docs/a"},
                      JoinCase{"fs0:\\docs\\", "a", "fs0:\\docs\\a", "fs0:\\docs\\/a"},
                      JoinCase{"docs/", "a", "docs/a", "docs/a"}, JoinCase{"", "a", "a", "a"},
                      JoinCase{"fs0:", "a", "fs0:|a", "fs0:/a"}));

TEST(CreateCollectFile, RefusesSizesThatOverflowBeforeAdding) {
  Set set;
  set.data_size = UINT64_MAX - 10;
  EXPECT_EQ(collect_file(&set, "/nonexistent/input", "big", 11), 1);
  EXPECT_EQ(last_message(), "file sizes overflow the archive size");
  EXPECT_EQ(set.entry_count, 0u);
}

// Collecting never opens a file: the encoder's read does.
TEST(CreateCollectFile, KeepsThePathOfANonEmptyFileOnly) {
  Set set;
  ASSERT_EQ(collect_file(&set, "/nonexistent/empty", "empty", 0), 0);
  ASSERT_EQ(add_entry(&set, "dir/", 0, 1), 0);
  ASSERT_EQ(collect_file(&set, "/nonexistent/input", "big", kOldDataLimit + 1), 0);
  ASSERT_EQ(set.entry_count, 3u);
  EXPECT_EQ(set.native_paths[0], nullptr);
  EXPECT_EQ(set.native_paths[1], nullptr);
  EXPECT_STREQ(set.native_paths[2], "/nonexistent/input");
  EXPECT_EQ(set.entries[2].data_offset, 0u);
  EXPECT_EQ(set.data_size, kOldDataLimit + 1);
}

}  // namespace
