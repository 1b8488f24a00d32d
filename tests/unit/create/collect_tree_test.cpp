// The walk over real trees through the host platform: order, data layout,
// the archive-path skip, the limits and the names it refuses.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "create/collect_tree.h"
#include "create/input_set.h"
#include "create/input_stream.h"
#include "format/limits.h"
#include "fs/utf8_path.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

// The 128 MiB of file data the in-memory writer was limited to.
constexpr uint64_t kOldDataLimit = 0x8000000;

using test_support::Bytes;
using test_support::last_message;

using test_support::bytes_of;

class CreateCollectTree : public test_support::TreeTest {
 protected:
  void make_sparse(const std::string& relative, uint64_t size) const {
    make_file(relative, "");
    ASSERT_EQ(truncate(path(relative).c_str(), static_cast<off_t>(size)), 0);
  }
  int collect(const std::string& native, const char* archive_name) {
    return collect_tree(&set, native.c_str(), archive_name);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < set.entry_count; ++i) out.push_back(set.entries[i].name);
    return out;
  }
  // What the encoder would read, in pieces of 3 bytes across file ends.
  std::string data() {
    InputStream stream;
    input_stream_begin(&stream, &set);
    std::string out;
    char piece[3];
    while (true) {
      size_t size = sizeof(piece);
      EXPECT_EQ(stream.reader.Read(&stream, piece, &size), SZ_OK) << last_message();
      if (size == 0) break;
      out.append(piece, size);
    }
    EXPECT_TRUE(input_stream_done(stream));
    EXPECT_EQ(out.size(), set.data_size);
    return out;
  }

  InputSet set;
};

using Names = std::vector<std::string>;

// Host order is sorted, so b_sub sits between the two files as in a
// firmware order of a.txt, sub, c.txt.
TEST_F(CreateCollectTree, DirectoryComesBeforeItsChildrenAndSubtreesBeforeLaterSiblings) {
  make_dir("docs");
  make_file("docs/a.txt", "AAA");
  make_dir("docs/b_sub");
  make_file("docs/b_sub/b.txt", "BB");
  make_dir("docs/b_sub/deeper");
  make_file("docs/b_sub/deeper/z", "Z");
  make_file("docs/c.txt", "CCCC");
  ASSERT_EQ(collect(path("docs"), "docs"), 0);
  EXPECT_EQ(names(), (Names{"docs/", "docs/a.txt", "docs/b_sub/", "docs/b_sub/b.txt",
                            "docs/b_sub/deeper/", "docs/b_sub/deeper/z", "docs/c.txt"}));
  EXPECT_EQ(data(), "AAABBZCCCC");
  const uint64_t offsets[] = {0, 0, 3, 3, 5, 5, 6};
  const uint64_t sizes[] = {0, 3, 0, 2, 0, 1, 4};
  const uint32_t directory[] = {1, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(set.entries[i].data_offset, offsets[i]) << i;
    EXPECT_EQ(set.entries[i].size, sizes[i]) << i;
    EXPECT_EQ(set.entries[i].is_directory, directory[i]) << i;
  }
}

TEST_F(CreateCollectTree, SingleFileIsOneFileEntryNamedByTheRootName) {
  make_file("notes.txt", "hello");
  ASSERT_EQ(collect(path("notes.txt"), "notes.txt"), 0);
  EXPECT_EQ(names(), (Names{"notes.txt"}));
  EXPECT_EQ(set.entries[0].is_directory, 0u);
  EXPECT_EQ(data(), "hello");
}

TEST_F(CreateCollectTree, EmptyDirectoryIsOneDirectoryEntry) {
  make_dir("empty");
  ASSERT_EQ(collect(path("empty"), "empty"), 0);
  EXPECT_EQ(names(), (Names{"empty/"}));
  EXPECT_EQ(set.data_size, 0u);
}

TEST_F(CreateCollectTree, EmptyFileTakesNoBytesAndSharesTheNextFilesOffset) {
  make_dir("d");
  make_file("d/a", "abc");
  make_file("d/b", "");
  make_file("d/c", "xy");
  ASSERT_EQ(collect(path("d"), "d"), 0);
  EXPECT_EQ(set.entries[2].size, 0u);
  EXPECT_EQ(set.entries[2].data_offset, 3u);
  EXPECT_EQ(set.entries[3].data_offset, 3u);
  EXPECT_EQ(data(), "abcxy");
}

TEST_F(CreateCollectTree, TrailingSeparatorsChangeNeitherNamesNorChildPaths) {
  make_dir("docs");
  make_file("docs/a", "1");
  for (const char* suffix : {"", "/", "\\", "//\\"}) {
    free_input_set(&set);
    ASSERT_EQ(collect(path("docs") + suffix, "docs"), 0) << suffix;
    EXPECT_EQ(names(), (Names{"docs/", "docs/a"})) << suffix;
  }
  // The child path is the typed path plus the name, with no doubled separator:
  // the archive path spelled that way is recognised and skipped.
  make_file("docs/out.7z", "old archive");
  free_input_set(&set);
  const std::string typed = path("docs") + "/";
  const std::string archive = typed + "out.7z";
  set.archive_path = archive.c_str();
  ASSERT_EQ(collect(typed, "docs"), 0);
  EXPECT_EQ(names(), (Names{"docs/", "docs/a"}));
}

// The host knows a file by its device and inode, so every spelling of the
// archive, of its temporary file and of their record is left out; a file of another name
// (the host's names are case-sensitive) is not.
TEST_F(CreateCollectTree, ArchiveAndTemporaryFileAreSkippedUnderAnySpelling) {
  make_dir("d");
  make_file("d/a", "1");
  make_file("d/out.7z", "old archive");
  make_file("d/~TRNL0.TMP", "");
  make_file("d/~TRNL0.REC", "Tarnel replaces\nout.7z\n");
  make_file("d/OUT.7z", "another file");
  const std::string temporary = path("d") + "/./~TRNL0.TMP";
  const std::string record = path("d") + "//~TRNL0.REC";
  for (const std::string& spelling :
       {path("d") + "\\out.7z", path("d") + "/out.7z", path("d") + "/../d//out.7z"}) {
    free_input_set(&set);
    set.archive_path = spelling.c_str();
    set.temporary_path = temporary.c_str();
    set.record_path = record.c_str();
    ASSERT_EQ(collect(path("d"), "d"), 0) << spelling;
    EXPECT_EQ(names(), (Names{"d/", "d/OUT.7z", "d/a"})) << spelling;
  }
}

TEST_F(CreateCollectTree, InputThatIsTheArchiveIsNeitherOpenedNorAdded) {
  make_file("old.7z", "old archive");
  const std::string archive = path("old.7z");
  set.archive_path = archive.c_str();
  ASSERT_EQ(collect(path("./old.7z"), "old.7z"), 0);
  EXPECT_EQ(set.entry_count, 0u);
}

TEST_F(CreateCollectTree, EmptyRootNameStoresTheChildrenUnderTheirOwnNames) {
  make_dir("top");
  make_file("top/a", "1");
  make_dir("top/sub");
  make_file("top/sub/b", "22");
  ASSERT_EQ(collect(path("top"), ""), 0);
  EXPECT_EQ(names(), (Names{"a", "sub/", "sub/b"}));
  EXPECT_EQ(data(), "122");
}

// No fixed count: the old bound of 4096 entries is passed by files and by
// directories alike.
TEST_F(CreateCollectTree, CollectsMoreThan4096FilesAndDirectories) {
  make_dir("full");
  for (int i = 0; i < 4095; ++i) make_file("full/f" + std::to_string(10000 + i), "");
  make_file("full/zfile", "");
  make_dir("full/zdir");
  ASSERT_EQ(collect(path("full"), "full"), 0) << last_message();
  EXPECT_EQ(set.entry_count, 4098u);
  EXPECT_EQ(names().back(), "full/zfile");
}

// Nothing is held in memory, so the old 128 MiB bound on file data is gone.
TEST_F(CreateCollectTree, MoreThan128MiBOfDataIsCollected) {
  make_dir("big");
  make_file("big/a", "0123456789");
  make_sparse("big/b", kOldDataLimit);
  ASSERT_EQ(collect(path("big"), "big"), 0);
  EXPECT_EQ(names(), (Names{"big/", "big/a", "big/b"}));
  EXPECT_EQ(set.data_size, kOldDataLimit + 10);
}

// Accents, Greek, CJK and an emoji (a surrogate pair in the firmware's
// UTF-16) come back as the same UTF-8 bytes, sorted as the host sorts.
TEST_F(CreateCollectTree, ChildNamesBeyondAsciiAreCollectedAsTheirUtf8) {
  const Names children = {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65",
                          "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80 smile"};
  make_dir("d");
  for (const std::string& child : children) make_file("d/" + child, child);
  make_dir("d/\xC3\x9C\x62\x65rordner");
  make_file("d/\xC3\x9C\x62\x65rordner/\xF0\x9F\x8C\x8D", "globe");
  ASSERT_EQ(collect(path("d"), "d"), 0) << last_message();
  EXPECT_EQ(names(), (Names{"d/", "d/" + children[0], "d/\xC3\x9C\x62\x65rordner/",
                            "d/\xC3\x9C\x62\x65rordner/\xF0\x9F\x8C\x8D", "d/" + children[1],
                            "d/" + children[2], "d/" + children[3]}));
}

// The host hands a name that is not UTF-8 over as the firmware would hand
// one with a lone surrogate: each stray byte as U+DC80..U+DCFF.
TEST_F(CreateCollectTree, LoneSurrogateInAChildNameFailsEvenWhereItWouldBeSkipped) {
  make_dir("d");
  make_file("d/a", "1");
  make_file("d/caf\xE9", "2");
  const std::string shown =
      "file name holds a lone UTF-16 surrogate: " + path("d") + "/caf\xEF\xBF\xBD";
  EXPECT_EQ(collect(path("d"), "d"), 1);
  EXPECT_EQ(last_message(), shown);

  // The archive is known by identity, and no path the program can name is
  // this file: the walk fails on it whatever it skips.
  free_input_set(&set);
  const std::string archive = path("d") + "/a";
  set.archive_path = archive.c_str();
  EXPECT_EQ(collect(path("d"), "d"), 1);
  EXPECT_EQ(last_message(), shown);
}

TEST_F(CreateCollectTree, TopLevelNameMayHoldAnyUtf8) {
  make_dir("caf\xC3\xA9");
  make_file("caf\xC3\xA9/a", "1");
  ASSERT_EQ(collect(path("caf\xC3\xA9"), "caf\xC3\xA9"), 0);
  EXPECT_EQ(names(), (Names{"caf\xC3\xA9/", "caf\xC3\xA9/a"}));
}

TEST_F(CreateCollectTree, MissingInputReportsThePathAndStatus) {
  const std::string missing = path("missing");
  EXPECT_EQ(collect(missing, "missing"), 1);
  EXPECT_EQ(last_message(), "cannot open " + missing + ": No such file or directory");
}

TEST_F(CreateCollectTree, UnconvertiblePathReportsTheConversionMessage) {
  const std::string bad = path("bad\xFF");
  PoolPtr<CHAR16> probe = utf8_path_to_utf16(bad.c_str());
  ASSERT_FALSE(probe);
  const std::string conversion_message = last_message();
  EXPECT_EQ(collect(bad, "bad"), 1);
  EXPECT_EQ(last_message(), conversion_message);
}

struct WalkCall {
  InputSet* set;
  const char* native_path;
  int result;
};

// The walk on a thread whose stack is as small as the firmware promises.
int collect_on_small_stack(InputSet* set, const char* native_path) {
  WalkCall call{set, native_path, -1};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto* c = static_cast<WalkCall*>(argument);
    c->result = collect_tree(c->set, c->native_path, "d");
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, &call) != 0) return -2;
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return call.result;
}

// One open directory per level: allow the descriptors, keep the OS path
// under PATH_MAX with one-letter names.
TEST_F(CreateCollectTree, DeepTreeIsWalkedInPreOrderWithoutRecursion) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 2100 && limit.rlim_max >= 2100) {
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  if (limit.rlim_cur < 2100) GTEST_SKIP() << "needs 2100 open files";
  constexpr int kDepth = 2000;
  std::string relative = "d";
  make_dir(relative);
  for (int level = 1; level < kDepth; ++level) {
    relative += "/d";
    make_dir(relative);
  }
  make_file(relative + "/leaf", "deep");
  ASSERT_EQ(collect_on_small_stack(&set, path("d").c_str()), 0) << last_message();
  ASSERT_EQ(set.entry_count, static_cast<uint64_t>(kDepth) + 1);
  std::string expected = "d/";
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(set.entries[level].name, expected) << level;
    expected += "d/";
  }
  EXPECT_EQ(std::string(set.entries[kDepth].name), relative + "/leaf");
  EXPECT_EQ(data(), "deep");
}

}  // namespace
