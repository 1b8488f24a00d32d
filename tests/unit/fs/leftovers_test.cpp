// settle_leftovers over what a stopped replacement can leave in a
// directory, and over files that only look like ours.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fs/leftovers.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::last_message;
using test_support::list_tree;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// A record is a heading line and then the name of the file being replaced, each ended by a
// newline. The name is relative to the record's own directory.
const std::string kRecord = "Tarnel replaces\nf\n";
// The temporary file was complete before the renames began.
const std::string kCompleteRecord = kRecord + "complete\n";

struct Case {
  const char* name;
  // File names with their contents, all written into one flat directory.
  std::vector<std::pair<std::string, std::string>> before;
  // Listed in the order list_tree returns, since the names are compared as a sequence: "f" before
  // "~", and "~TRNL0.TMP" before "~TRNL04.REC".
  std::vector<std::pair<std::string, std::string>> after;
  // Each line must contain DIR, because replace throws when find comes back with npos. A record's
  // own removal is reported only where there was no temporary file or old copy to report instead.
  std::vector<std::string> lines;  // with DIR/ for the directory
};

class FsLeftovers : public testing::TestWithParam<Case> {};

// With f missing, the temporary file takes the name if an old copy lies beside it or the record is
// marked complete; an old copy alone gets its name back; an unmarked temporary alone is removed.
// With f present, a temporary alone or an old copy alone is removed, but both together mean that
// the name was taken by something else, and nothing is touched.
TEST_P(FsLeftovers, SettlesOnlyWhatIsOurs) {
  const Case& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.before) write_file(dir / name, text(bytes));
  testing::internal::CaptureStdout();
  // The argument is the path of a file, and its directory is the one settled. The file itself need
  // not exist.
  const int result = settle_leftovers((dir / "anything").c_str());
  fflush(stdout);
  // The capture ends before the ASSERT below, which returns from the test when it fails and would
  // otherwise leave stdout captured for the tests that follow.
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 0) << last_message();
  std::string expected;
  for (const std::string& line : c.lines) {
    std::string shown = line;
    shown.replace(shown.find("DIR"), 3, dir.path());
    expected += shown + "\n";
  }
  // Rows without lines demand silence, so files that are not ours must not even be mentioned.
  EXPECT_EQ(printed, expected);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : c.after) {
    names.push_back(name);
    EXPECT_TRUE(read_file(dir / name) == text(bytes)) << name;
  }
  // The full listing catches what the loop above cannot: a record, temporary file or old copy that
  // should have gone.
  EXPECT_EQ(list_tree(dir.path()), names);
}

// A batch record in slot n for k files owns the temporaries n to n + k - 1: slot 2 with 3 files
// reaches 4 and leaves 5 alone, and slot 480 with 512 reaches 991. A record counts as ours only
// under an upper-case name with a slot number of at most three digits and no leading zero. Its
// text may be cut short, as "Tarnel rep" is, but "hello" or a name leading out of the directory
// makes it a stranger's, and its slot is left as it was.
INSTANTIATE_TEST_SUITE_P(
    Slots, FsLeftovers,
    testing::Values(
        Case{"CompleteNewFileNotYetRenamedTakesItsName",
             {{"~TRNL0.REC", kRecord}, {"~TRNL0.TMP", "new"}, {"~TRNL0.OLD", "old"}},
             {{"f", "new"}},
             {"Recovered DIR/f from an interrupted run"}},
        Case{"OldCopyOfADoneReplacementGoes",
             {{"f", "new"}, {"~TRNL7.REC", kRecord}, {"~TRNL7.OLD", "old"}},
             {{"f", "new"}},
             {"Recovered DIR/f from an interrupted run"}},
        // A FAT rename cut between writing the new entry and clearing the
        // old one can leave neither name.
        Case{"OldCopyComesBackWhereTheNewFilesRenameLeftNeitherName",
             {{"~TRNL2.REC", kRecord}, {"~TRNL2.OLD", "old"}},
             {{"f", "old"}},
             {"Recovered DIR/f from an interrupted run"}},
        Case{"CompleteNewFileTakesItsNameWhereTheOldFilesRenameLeftNeitherName",
             {{"~TRNL3.REC", kCompleteRecord}, {"~TRNL3.TMP", "new"}},
             {{"f", "new"}},
             {"Recovered DIR/f from an interrupted run"}},
        Case{"CompleteNewFileGoesWhileTheOldOneIsStillInPlace",
             {{"f", "old"}, {"~TRNL3.REC", kCompleteRecord}, {"~TRNL3.TMP", "new"}},
             {{"f", "old"}},
             {"Removed unfinished DIR/~TRNL3.TMP"}},
        Case{"TemporaryNotMarkedCompleteNeverTakesAFreeName",
             {{"~TRNL4.REC", kRecord}, {"~TRNL4.TMP", "ne"}},
             {},
             {"Removed unfinished DIR/~TRNL4.TMP"}},
        Case{"UnfinishedTemporaryGoesAndTheOldFileStays",
             {{"f", "old"}, {"~TRNL0.REC", kRecord}, {"~TRNL0.TMP", "ne"}},
             {{"f", "old"}},
             {"Removed unfinished DIR/~TRNL0.TMP"}},
        Case{"RecordAloneGoes",
             {{"f", "new"}, {"~TRNL999.REC", kRecord}},
             {{"f", "new"}},
             {"Removed unfinished DIR/~TRNL999.REC"}},
        Case{"RecordCutWhileWrittenGoes",
             {{"~TRNL1.REC", "Tarnel rep"}},
             {},
             {"Removed unfinished DIR/~TRNL1.REC"}},
        Case{"FilesWithoutARecordOfOursStay",
             {{"~TRNL0.TMP", "a"}, {"~TRNL1.OLD", "b"}, {"~TRNL2.REC", "hello"},
              {"~TRNL2.TMP", "c"}, {"~trnl3.rec", kRecord}, {"~TRNL1000.REC", kRecord},
              {"~TRNL04.REC", kRecord}},
             {{"~TRNL0.TMP", "a"}, {"~TRNL04.REC", kRecord}, {"~TRNL1.OLD", "b"},
              {"~TRNL1000.REC", kRecord}, {"~TRNL2.REC", "hello"}, {"~TRNL2.TMP", "c"},
              {"~trnl3.rec", kRecord}},
             {}},
        Case{"RecordNamingAPathOutsideIsNotOurs",
             {{"~TRNL0.REC", "Tarnel replaces\n../f\n"}, {"~TRNL0.TMP", "x"}},
             {{"~TRNL0.REC", "Tarnel replaces\n../f\n"}, {"~TRNL0.TMP", "x"}},
             {}},
        // A batch of new files: the record's slots' temporaries are its own,
        // and the files already renamed stay.
        Case{"BatchTemporariesGoAndTheFilesInPlaceStay",
             {{"f", "placed"}, {"~TRNL2.REC", "Tarnel creates\n3\n"}, {"~TRNL2.TMP", "a"},
              {"~TRNL4.TMP", "c"}, {"~TRNL5.TMP", "beyond"}},
             {{"f", "placed"}, {"~TRNL5.TMP", "beyond"}},
             {"Removed unfinished DIR/~TRNL2.TMP", "Removed unfinished DIR/~TRNL4.TMP"}},
        Case{"BatchOfHundredsOfSlotsTakesItsOwnToTheLastAndNoMore",
             {{"~TRNL480.REC", "Tarnel creates\n512\n"}, {"~TRNL480.TMP", "a"},
              {"~TRNL991.TMP", "b"}, {"~TRNL992.TMP", "beyond"}, {"~TRNL479.TMP", "before"}},
             {{"~TRNL479.TMP", "before"}, {"~TRNL992.TMP", "beyond"}},
             {"Removed unfinished DIR/~TRNL480.TMP", "Removed unfinished DIR/~TRNL991.TMP"}},
        Case{"BatchRecordAloneGoes",
             {{"~TRNL0.REC", "Tarnel creates\n64\n"}},
             {},
             {"Removed unfinished DIR/~TRNL0.REC"}},
        Case{"SlotInABatchWithARecordOfItsOwnIsSettledByThatRecord",
             {{"~TRNL0.REC", "Tarnel creates\n2\n"}, {"~TRNL1.REC", kRecord},
              {"~TRNL1.TMP", "new"}, {"~TRNL1.OLD", "old"}},
             {{"f", "new"}},
             {"Removed unfinished DIR/~TRNL0.REC", "Recovered DIR/f from an interrupted run"}},
        Case{"NameTakenSinceIsLeftAlone",
             {{"f", "other"}, {"~TRNL0.REC", kRecord}, {"~TRNL0.TMP", "new"},
              {"~TRNL0.OLD", "old"}},
             {{"f", "other"}, {"~TRNL0.OLD", "old"}, {"~TRNL0.REC", kRecord},
              {"~TRNL0.TMP", "new"}},
             {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FsLeftoversMissing, DirectoryThatIsNotThereHasNothingToSettle) {
  TempDir dir;
  // "none" was never made. A missing directory is success and not an error, so a caller may settle
  // before the output directory exists.
  EXPECT_EQ(settle_leftovers((dir / "none/f").c_str()), 0) << last_message();
}

}  // namespace
