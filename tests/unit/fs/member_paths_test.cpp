// Which entry names may be extracted, and where they go.
#include <gtest/gtest.h>

#include <string>

#include "fs/member_paths.h"
#include "platform/owners.h"

namespace {

struct NameCase {
  const char* name;
  // The expected answer: true means that the entry must not be extracted.
  bool unsafe;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class MemberNameRule : public ::testing::TestWithParam<NameCase> {};

// The rule takes no notice of the output directory; it judges the name alone, before any path is
// joined.
TEST_P(MemberNameRule, KeepsEntriesInsideTheOutputDirectory) {
  EXPECT_EQ(is_unsafe_member_name(GetParam().name), GetParam().unsafe)
      << '"' << GetParam().name << '"';
}

// Both separators count on either platform, so "a\..\b" is refused on Linux too. Only a component
// of exactly two dots is a parent: "...", "..x" and "x.." are plain names. A colon is refused
// wherever it stands. One closing separator is allowed because directory entries such as "dir/"
// carry it. "*" passes here although check_fat_member_name refuses it, as this rule is only about
// where a file would land.
INSTANTIATE_TEST_SUITE_P(
    Names, MemberNameRule,
    ::testing::Values(
        // Empty, absolute, volume-qualified.
        NameCase{"", true}, NameCase{"/etc/x", true}, NameCase{"\\x", true}, NameCase{"/", true},
        NameCase{"\\", true}, NameCase{"//", true}, NameCase{"\\/", true}, NameCase{"fs1:x", true},
        NameCase{"a:b", true}, NameCase{"a/b:", true}, NameCase{".:x", true},
        NameCase{"a/.:", true},
        // Parent components, with either separator.
        NameCase{"..", true}, NameCase{"../x", true}, NameCase{"..\\x", true},
        NameCase{"a/../b", true}, NameCase{"a\\..\\b", true}, NameCase{"a/..", true},
        NameCase{"a\\..", true}, NameCase{"a/../", true}, NameCase{"a/..\\", true},
        // Empty components other than one trailing separator.
        NameCase{"a//b", true}, NameCase{"a/\\b", true}, NameCase{"a\\\\b", true},
        NameCase{"a//", true}, NameCase{"a\\/", true},
        // Safe names.
        NameCase{"x", false}, NameCase{"x/", false}, NameCase{"x\\", false},
        NameCase{"a/b.txt", false}, NameCase{"a\\b.txt", false}, NameCase{".", false},
        NameCase{"./a", false}, NameCase{".\\a", false}, NameCase{"a/./b", false},
        NameCase{"...", false}, NameCase{"a/.../b", false}, NameCase{"..x", false},
        NameCase{"x..", false}, NameCase{"a/..b/c", false}, NameCase{"dir/", false},
        NameCase{"*", false}, NameCase{"caf\xC3\xA9", false}, NameCase{"tab\there", false}));

struct JoinCase {
  const char* directory;
  const char* name;
  // The expected result, with '|' where the join itself puts or turns a separator.
  const char* path;
};

void PrintTo(const JoinCase& c, std::ostream* out) {
  *out << '"' << c.directory << "\" + \"" << c.name << '"';
}

class ExtractionPath : public ::testing::TestWithParam<JoinCase> {};

// '|' in an expected path stands for the platform's separator ('\\' in the
// firmware, '/' on Linux).
std::string with_native_separators(std::string path) {
  // Each '|' is replaced, so an expected path cannot contain a literal one.
  for (char& c : path) {
    if (c == '|') c = kNativeSeparator;
  }
  return path;
}

TEST_P(ExtractionPath, JoinsWithOneSeparatorAndTurnsNameSlashes) {
  HeapPtr<char> path = join_extraction_path(GetParam().directory, GetParam().name);
  // Stops the test on a null result, which the std::string below could not be built from.
  ASSERT_TRUE(path);
  EXPECT_EQ(std::string(path.get()), with_native_separators(GetParam().path));
}

// A directory that already ends in a separator of either kind gets no second one: "fs0:\out\" and
// "a/b.txt" give "fs0:\out\a/b.txt" on Linux. An empty directory adds none either, or a relative
// name would turn into a path from the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtractionPath,
    ::testing::Values(JoinCase{".", "a/b.txt", ".|a|b.txt"},
                      JoinCase{"fs0:\\out\\", "a/b.txt", "fs0:\\out\\a|b.txt"},
                      JoinCase{"fs0:\\out", "dir/", "fs0:\\out|dir|"},
                      JoinCase{"out/", "a", "out/a"},
                      // Slashes typed in the output directory stay as typed.
                      JoinCase{"x/y", "a/b", "x/y|a|b"}, JoinCase{"\\", "name", "\\name"},
                      JoinCase{"", "a/b", "a|b"}));

}  // namespace
