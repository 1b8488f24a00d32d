// One batch of new files across directories: each directory's temporaries
// are its own slots, also when a directory is one of the batch's under
// another name, and the commit puts every file in place in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/new_file_batch.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

using test_support::last_message;
using test_support::list_tree;
using test_support::read_file;
using test_support::TempDir;

struct Placed {
  std::vector<std::string> paths;
};

int note_placed(void* context, uint64_t, const char* path) {
  static_cast<Placed*>(context)->paths.push_back(path);
  return 0;
}

// Begins the file in the batch and, when it joined, writes its text and
// holds it; false when it did not join.
bool add(NewFileBatch* batch, const std::string& path, const std::string& text,
         unsigned expected = kBatchFiles) {
  ScopedRecord<OutputFile, output_abandon> file;
  bool joined = false;
  EXPECT_EQ(batch_begin_file(batch, file.get(), path.c_str(), text.size(), expected, &joined), 0)
      << last_message();
  if (!joined) return false;
  EXPECT_EQ(output_write(file.get(), text.data(), text.size()), 0) << last_message();
  batch_hold(batch, file.get(), 0);
  return true;
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FsNewFileBatch, FilesOfSeveralDirectoriesShareOneCommit) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
  ScopedRecord<NewFileBatch, batch_abandon> batch;
  const std::vector<std::string> order = {"a/x1", "b/y1", "a/x2", "b/y2"};
  for (const std::string& name : order) EXPECT_TRUE(add(batch.get(), dir / name, name)) << name;
  Placed placed;
  ASSERT_EQ(batch_commit(batch.get(), note_placed, &placed), 0) << last_message();
  std::vector<std::string> expected;
  for (const std::string& name : order) {
    expected.push_back(dir / name);
    EXPECT_TRUE(read_file(dir / name) == bytes(name)) << name;
  }
  EXPECT_EQ(placed.paths, expected);
  EXPECT_EQ(list_tree(dir.path()),
            (std::vector<std::string>{"a/", "a/x1", "a/x2", "b/", "b/y1", "b/y2"}));
}

// b leads to a: its slots are a's, so its file waits for the caller to
// commit, and a's files after it keep their own temporaries.
TEST(FsNewFileBatch, DirectoryOfTheBatchUnderAnotherNameIsNotTakenTwice) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a", (dir / "b").c_str()), 0);
  ScopedRecord<NewFileBatch, batch_abandon> batch;
  EXPECT_TRUE(add(batch.get(), dir / "a/x1", "first"));
  EXPECT_FALSE(add(batch.get(), dir / "b/y1", "through the link"));
  EXPECT_TRUE(add(batch.get(), dir / "a/x2", "second"));
  Placed placed;
  ASSERT_EQ(batch_commit(batch.get(), note_placed, &placed), 0) << last_message();
  EXPECT_TRUE(read_file(dir / "a/x1") == bytes("first"));
  EXPECT_TRUE(read_file(dir / "a/x2") == bytes("second"));
  EXPECT_EQ(list_tree((dir / "a").c_str()), (std::vector<std::string>{"x1", "x2"}));
}

// A directory taken in with two files expected holds two; a third waits
// for the next batch, while another directory still joins this one.
TEST(FsNewFileBatch, DirectoryTakesTheSlotsOfTheFilesExpected) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
  ScopedRecord<NewFileBatch, batch_abandon> batch;
  EXPECT_FALSE(batch_has_directory(batch.get(), (dir / "a/x1").c_str()));
  EXPECT_TRUE(add(batch.get(), dir / "a/x1", "first", 2));
  EXPECT_TRUE(batch_has_directory(batch.get(), (dir / "a/x2").c_str()));
  EXPECT_TRUE(add(batch.get(), dir / "a/x2", "second", 1));
  EXPECT_FALSE(batch_takes(batch.get(), (dir / "a/x3").c_str(), 5));
  EXPECT_TRUE(batch_takes(batch.get(), (dir / "b/y1").c_str(), 5));
  EXPECT_TRUE(add(batch.get(), dir / "b/y1", "other", 1));
  Placed placed;
  ASSERT_EQ(batch_commit(batch.get(), note_placed, &placed), 0) << last_message();
  EXPECT_EQ(placed.paths, (std::vector<std::string>{dir / "a/x1", dir / "a/x2", dir / "b/y1"}));
  EXPECT_EQ(list_tree(dir.path()),
            (std::vector<std::string>{"a/", "a/x1", "a/x2", "b/", "b/y1"}));
}

// The directories expected take their records before the first file, and
// a line waits for its turn among the files. A directory expected that
// gets no file keeps nothing of the batch either.
TEST(FsNewFileBatch, ExpectedDirectoriesAndLinesCommitInTheirOrder) {
  TempDir dir;
  for (const char* name : {"a", "b", "unused"}) ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
  ScopedRecord<NewFileBatch, batch_abandon> batch;
  for (const auto& [name, files] :
       std::vector<std::pair<std::string, unsigned>>{{"a/x1", 2}, {"b/y1", 1}, {"unused/z", 1}}) {
    bool taken = false;
    ASSERT_EQ(batch_expect_directory(batch.get(), (dir / name).c_str(), files, &taken), 0)
        << last_message();
    EXPECT_TRUE(taken) << name;
  }
  bool taken = true;
  ASSERT_EQ(batch_expect_directory(batch.get(), (dir / "a/other").c_str(), 1, &taken), 0);
  EXPECT_FALSE(taken) << "a directory of the batch already";
  EXPECT_EQ(list_tree((dir / "a").c_str()), (std::vector<std::string>{"~TRNL0.REC"}));
  EXPECT_TRUE(add(batch.get(), dir / "a/x1", "one"));
  bool held = false;
  ASSERT_EQ(batch_hold_line(batch.get(), (dir / "b").c_str(), 7, &held), 0);
  EXPECT_TRUE(held);
  EXPECT_TRUE(add(batch.get(), dir / "b/y1", "two"));
  EXPECT_TRUE(add(batch.get(), dir / "a/x2", "three"));
  EXPECT_FALSE(batch_takes(batch.get(), (dir / "a/x3").c_str(), 1)) << "a's two slots are used";
  Placed placed;
  ASSERT_EQ(batch_commit(batch.get(), note_placed, &placed), 0) << last_message();
  EXPECT_EQ(placed.paths, (std::vector<std::string>{dir / "a/x1", dir / "b", dir / "b/y1",
                                                    dir / "a/x2"}));
  EXPECT_TRUE(read_file(dir / "a/x2") == bytes("three"));
  EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"a/", "a/x1", "a/x2", "b/",
                                                             "b/y1", "unused/"}));
}

TEST(FsNewFileBatch, ExpectedDirectoriesWithoutFilesLeaveNothing) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  for (const bool commit : {true, false}) {
    ScopedRecord<NewFileBatch, batch_abandon> batch;
    bool taken = false;
    ASSERT_EQ(batch_expect_directory(batch.get(), (dir / "a/x").c_str(), 3, &taken), 0);
    ASSERT_TRUE(taken);
    bool held = false;
    ASSERT_EQ(batch_hold_line(batch.get(), (dir / "a").c_str(), 0, &held), 0);
    Placed placed;
    if (commit) {
      ASSERT_EQ(batch_commit(batch.get(), note_placed, &placed), 0) << last_message();
      EXPECT_EQ(placed.paths, (std::vector<std::string>{dir / "a"}));
    } else {
      batch_abandon(batch.get());
      EXPECT_TRUE(placed.paths.empty());
    }
    EXPECT_TRUE(batch_is_empty(batch.get()));
    EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"a/"})) << commit;
  }
}

}  // namespace
