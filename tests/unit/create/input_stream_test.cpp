// The encoder's input over real files: bytes in entry order across file
// ends, each file's CRC, and a file whose size is not the walked one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "create/input_stream.h"
#include "unit/support/test_support.h"

namespace {

using test_support::last_message;

// Runs the encoder's input stream over real files in a temporary directory. The fixture's add puts
// each file on disk and collects it into the shared set; read_all then begins a stream on that set
// and pulls bytes until a read gives none or fails. The tests compare the joined bytes, the CRCs
// the read leaves in the set's entries, and the recorded message.
struct FileSpec {
  const char* name;
  std::string content;  // on disk
  uint64_t walked;      // the size the walk saw
};

class CreateInputStream : public ::testing::Test {
 protected:
  void add(const std::vector<FileSpec>& files) {
    for (const FileSpec& file : files) {
      test_support::write_file(dir / file.name, Bytes(file.content.begin(), file.content.end()));
      // The walked size is passed, not the content's own, so a test can stage a changed file:
      // "abc" on disk collected as 4 bytes.
      ASSERT_EQ(collect_file(&set, (dir / file.name).c_str(), file.name, file.walked), 0);
    }
  }
  // Reads in pieces of piece_size bytes until the end or a failure.
  SRes read_all(size_t piece_size, std::string* out) {
    InputStream stream;
    input_stream_begin(&stream, &set);
    std::vector<char> piece(piece_size);
    while (true) {
      // Read takes the room through size and hands back the count in it, so size is set anew each
      // round; SZ_OK with 0 is the end.
      size_t size = piece_size;
      const SRes result = stream.reader.Read(&stream, piece.data(), &size);
      if (result != SZ_OK) return result;
      if (size == 0) break;
      out->append(piece.data(), size);
    }
    EXPECT_TRUE(input_stream_done(stream));
    return SZ_OK;
  }

  using Bytes = std::vector<uint8_t>;
  test_support::TempDir dir;
  InputSet set;
};

TEST_F(CreateInputStream, GivesEveryFileInOrderWithItsCrcInAnyPieceSize) {
  for (const size_t piece : {1, 2, 7, 4096}) {
    // The set outlives a round; the entry indexes checked below hold only when it starts empty.
    free_input_set(&set);
    add({{"a", "hello", 5}, {"empty", "", 0}});
    ASSERT_EQ(add_entry(&set, "dir/", 0, 1), 0);
    add({{"b", "world!", 6}});
    std::string out;
    ASSERT_EQ(read_all(piece, &out), SZ_OK) << last_message();
    EXPECT_EQ(out, "helloworld!") << piece;
    EXPECT_EQ(set.entries[0].crc, crc32_compute("hello", 5));
    EXPECT_EQ(set.entries[1].crc, 0u);
    EXPECT_EQ(set.entries[3].crc, crc32_compute("world!", 6));
  }
}

TEST_F(CreateInputStream, AFileOfAnotherSizeThanWalkedStopsTheRead) {
  struct Case {
    const char* what;
    std::string content;
    uint64_t walked;
  };
  for (const Case& c :
       {Case{"shrank", "abc", 4}, Case{"grew", "abcd", 3}, Case{"emptied", "", 2}}) {
    free_input_set(&set);
    // "first" matches its size, so the failure must come from the second file, and the message
    // must name that one.
    add({{"first", "ok", 2}, {"f", c.content, c.walked}});
    std::string out;
    EXPECT_EQ(read_all(16, &out), SZ_ERROR_READ) << c.what;
    EXPECT_EQ(last_message(), "input file changed while reading: " + (dir / "f")) << c.what;
  }
}

TEST_F(CreateInputStream, AFileGoneSinceTheWalkNamesPathAndStatus) {
  ASSERT_EQ(collect_file(&set, (dir / "gone").c_str(), "gone", 3), 0);
  std::string out;
  EXPECT_EQ(read_all(16, &out), SZ_ERROR_READ);
  EXPECT_EQ(last_message(), "cannot open " + (dir / "gone") + ": No such file or directory");
}

}  // namespace
