// The a command in process: the file layout and its CRCs, the round trip
// through the program's own reader, the printed line and every refusal.
#include "commands/create_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/endian.h"
#include "codec/crc32.h"
#include "format/format.h"
#include "format/header_cursor.h"
#include "platform/owners.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"
#include "unit/support/read_road.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::last_message;
using test_support::read_file;

using test_support::bytes_of;

// Runs create_archive in process on small trees and checks the resulting file in two independent
// ways. expect_sound_layout reads the raw header fields and recomputes the CRCs, while read_back
// opens the archive with the program's reader and turns its entries into a list to compare with
// the expected one. run_create is the way into the command and gives back the result and the
// captured output; the failure text is fetched separately through last_message. Tests of refusals
// put a file at the archive path first and compare its bytes afterwards.
struct CreateRun {
  int result;
  std::string output;
};

// Runs the command with one input operand while stdout is captured. The result starts at -1, a
// value that matches neither the success nor the failure the tests expect, so a command that never
// ran cannot pass for either.
CreateRun run_create(const std::string& archive, const std::string& input) {
  CreateRun run{-1, ""};
  run.output = test_support::capture_stdout(
      [&] {
        CommandRequest request = plain_request(CommandKind::create, archive.c_str());
        // The operands are an array of mutable char pointers, as in argv, which is why const is
        // cast away. The array lives only inside the lambda, so the command has to be run there
        // too.
        char* inputs[] = {const_cast<char*>(input.c_str())};
        request.operands = inputs;
        request.operand_count = 1;
        run.result = create_archive(request);
      });
  return run;
}

// What the reader finds: name, directory flag and contents of each entry.
struct ReadEntry {
  std::string name;
  bool directory;
  std::string content;
  // Compares all three members, which lets whole vectors of entries be compared with EXPECT_EQ.
  bool operator==(const ReadEntry&) const = default;
};

// Returns an empty list when the archive cannot be opened or its folder cannot be decoded, so such
// a failure shows up in the caller as a mismatch with the expected entries.
std::vector<ReadEntry> read_back(const std::string& archive_path) {
  test_support::OpenedArchive opened;
  const LoadedArchive& archive = opened.archive;
  std::vector<ReadEntry> out;
  if (test_support::open_read(archive_path.c_str(), &opened) != 0) return out;
  // The writer's archives are one folder.
  EXPECT_LE(archive.streams.folder_count, 1u);
  // Stays null for an archive without a folder; otherwise it owns the unpacked bytes until the
  // function returns, so contents are copied into strings below.
  HeapPtr<uint8_t> folder;
  if (archive.streams.folder_count == 1) {
    folder = test_support::decode_whole_folder(&opened, 0);
    if (!folder) return out;
  }
  // All entries share the one unpacked buffer, and data_offset is an entry's position in it.
  for (uint64_t i = 0; i < archive.entry_count; ++i) {
    const ArchiveEntry& entry = archive.entries[i];
    const char* data = reinterpret_cast<const char*>(folder.get());
    out.push_back({entry.name, entry.is_directory != 0,
                   entry.is_directory ? "" : std::string(data + entry.data_offset, entry.size)});
  }
  return out;
}

// The signature header's CRCs and sizes hold for the whole file; the next
// header is the plain header, or the record of the packed header that lies
// right before it.
void expect_sound_layout(const Bytes& file) {
  // The ASSERT macros need a function that returns void, and a failed one leaves only this helper,
  // not the test that called it.
  ASSERT_GE(file.size(), kSignatureHeaderSize);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
            (Bytes{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4}));
  // The CRC at offset 8 covers the 20 bytes from offset 12 to 31: the next header's offset (8),
  // its size (8) and its CRC (4). A change to any of those fields must be followed by a new CRC
  // here.
  EXPECT_EQ(load_le32(&file[8]), crc32_compute(&file[12], 20));
  // The stored offset counts from the end of the 32-byte signature header, so it equals the size
  // of the packed area. With 100 packed bytes the next header starts at file offset 132.
  const uint64_t packed = load_le64(&file[12]);
  const uint64_t header = load_le64(&file[20]);
  // Equality rather than a lower bound, so stray bytes after the next header fail as well. It is
  // an ASSERT because the lines below index the file with these sizes.
  ASSERT_EQ(file.size(), kSignatureHeaderSize + packed + header);
  EXPECT_EQ(load_le32(&file[28]), crc32_compute(&file[32 + packed], header));
  if (file[32 + packed] == kHeader) return;
  ASSERT_EQ(file[32 + packed], kEncodedHeader);
  // The cursor starts at 1, just past the kEncodedHeader byte checked above.
  HeaderCursor record{&file[32 + packed], header, 1};
  uint8_t pack_info = 0;
  uint64_t position = 0;
  uint64_t count = 0;
  uint8_t size_id = 0;
  uint64_t packed_header = 0;
  // The || chain runs from left to right and stops at the first read that fails, so the fields
  // must stand here in the order in which they lie in the file.
  ASSERT_EQ(read_byte(&record, &pack_info) || read_number(&record, &position) ||
                read_number(&record, &count) || read_byte(&record, &size_id) ||
                read_number(&record, &packed_header),
            0);
  EXPECT_EQ(pack_info, kPackInfo);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(size_id, kSize);
  // The packed header must end exactly where its record begins. With 500 packed bytes and a packed
  // header of 80, its position has to be 420.
  EXPECT_EQ(position + packed_header, packed);
}

// Gives the type byte of the next header. It relies on the sizes in the signature header, so the
// tests run expect_sound_layout on the file first.
uint8_t next_header_kind(const Bytes& file) { return file[32 + load_le64(&file[12])]; }

class CreateArchive : public test_support::TreeTest {
 protected:
  // Six entries with 3 + 0 + 5004 = 5007 bytes, the numbers expected in the printed line. An empty
  // file and an empty directory are both present because neither has data and the reader must
  // still tell them apart.
  void make_docs() const {
    make_dir("docs");
    make_file("docs/a.txt", "abc");
    make_file("docs/e.txt", "");
    make_dir("docs/empty");
    make_dir("docs/sub");
    make_file("docs/sub/b.bin", std::string(5000, 'q') + "tail");
  }
};

TEST_F(CreateArchive, TreeRoundTripsThroughTheReaderWithEmptyFilesAndDirectories) {
  make_docs();
  const std::string archive = path("out.7z");
  const CreateRun run = run_create(archive, path("docs"));
  ASSERT_EQ(run.result, 0) << last_message();
  EXPECT_EQ(run.output, "Added 6 entries (5007 bytes) to " + archive + "\n");
  expect_sound_layout(read_file(archive));
  // The order is part of the check: a directory comes before its contents and its name ends in a
  // slash.
  const std::vector<ReadEntry> expected = {
      {"docs/", true, ""},       {"docs/a.txt", false, "abc"},
      {"docs/e.txt", false, ""}, {"docs/empty/", true, ""},
      {"docs/sub/", true, ""},   {"docs/sub/b.bin", false, std::string(5000, 'q') + "tail"}};
  EXPECT_EQ(read_back(archive), expected);
}

TEST_F(CreateArchive, HeaderOfManyEntriesIsPackedAndReadsBack) {
  make_dir("many");
  std::vector<ReadEntry> expected = {{"many/", true, ""}};
  // The many similar names make a header that gets smaller when packed, unlike the header of a
  // single file.
  for (int i = 0; i < 150; ++i) {
    const std::string name = "many/file" + std::to_string(i) + ".txt";
    make_file(name, "entry " + std::to_string(i));
    expected.push_back({name, false, "entry " + std::to_string(i)});
  }
  const std::string archive = path("many.7z");
  ASSERT_EQ(run_create(archive, path("many")).result, 0) << last_message();
  const Bytes file = read_file(archive);
  expect_sound_layout(file);
  EXPECT_EQ(next_header_kind(file), kEncodedHeader);
  std::vector<ReadEntry> got = read_back(archive);
  // The names were added by number, but by text file10.txt comes before file2.txt, so both lists
  // are sorted alike. The first element is left out of the sort, which keeps the check that the
  // root directory comes first.
  std::sort(got.begin() + 1, got.end(),
            [](const ReadEntry& a, const ReadEntry& b) { return a.name < b.name; });
  std::sort(expected.begin() + 1, expected.end(),
            [](const ReadEntry& a, const ReadEntry& b) { return a.name < b.name; });
  EXPECT_EQ(got, expected);
}

TEST_F(CreateArchive, SameInputGivesTheSameBytes) {
  make_docs();
  ASSERT_EQ(run_create(path("one.7z"), path("docs")).result, 0);
  ASSERT_EQ(run_create(path("two.7z"), path("docs")).result, 0);
  // The two archives differ only in their own names, so nothing taken from the output path may end
  // up in the file.
  EXPECT_EQ(read_file(path("one.7z")), read_file(path("two.7z")));
}

TEST_F(CreateArchive, TrailingSeparatorsGiveTheSameArchive) {
  make_docs();
  ASSERT_EQ(run_create(path("plain.7z"), path("docs")).result, 0);
  // From the second suffix on, sep.7z already exists, so these runs also replace an earlier
  // archive.
  for (const char* suffix : {"/", "\\", "\\//"}) {
    ASSERT_EQ(run_create(path("sep.7z"), path("docs") + suffix).result, 0) << suffix;
    EXPECT_EQ(read_file(path("sep.7z")), read_file(path("plain.7z"))) << suffix;
  }
}

TEST_F(CreateArchive, SingleFileIsOneEntryAndTheLineSaysEntry) {
  make_file("a.txt", "abc");
  const std::string archive = path("one.7z");
  const CreateRun run = run_create(archive, path("a.txt"));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.output, "Added 1 entry (3 bytes) to " + archive + "\n");
  expect_sound_layout(read_file(archive));
  EXPECT_EQ(next_header_kind(read_file(archive)), kHeader);  // packing would make it larger
  EXPECT_EQ(read_back(archive), (std::vector<ReadEntry>{{"a.txt", false, "abc"}}));
}

TEST_F(CreateArchive, OnlyDirectoriesPackTheStreamOfZeroBytes) {
  make_dir("tree");
  make_dir("tree/inner");
  const std::string archive = path("dirs.7z");
  const CreateRun run = run_create(archive, path("tree"));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.output, "Added 2 entries (0 bytes) to " + archive + "\n");
  const Bytes file = read_file(archive);
  expect_sound_layout(file);
  EXPECT_GT(load_le64(&file[12]), 0u);  // the LZMA1 stream of nothing still has bytes
  EXPECT_EQ(read_back(archive),
            (std::vector<ReadEntry>{{"tree/", true, ""}, {"tree/inner/", true, ""}}));
}

// A root name that extraction would refuse is not stored: a volume, "."
// and ".." give their children under their own names.
TEST_F(CreateArchive, VolumeDotAndDotDotStoreTheirChildrenWithoutARootName) {
  // The host accepts a colon in a directory name, so an ordinary directory can play the volume
  // here.
  make_dir("fs0:");
  make_file("fs0:/a", "1");
  make_dir("fs0:/sub");
  make_file("fs0:/sub/b", "2");
  const std::vector<ReadEntry> children{
      {"a", false, "1"}, {"sub/", true, ""}, {"sub/b", false, "2"}};
  // Five spellings of the same directory: two end in a separator, and fs0:/sub/.. leads back up to
  // fs0: itself.
  for (const std::string& input : {path("fs0:") + "\\", path("fs0:"), path("fs0:") + "/.",
                                   path("fs0:/sub") + "/..", path("fs0:/sub") + "\\..\\"}) {
    const std::string archive = path("vol.7z");
    ASSERT_EQ(run_create(archive, input).result, 0) << input << ": " << last_message();
    EXPECT_EQ(read_back(archive), children) << input;
  }
}

TEST_F(CreateArchive, ArchiveLeftInTheInputTreeIsReplacedNotPacked) {
  make_dir("d");
  make_file("d/a", "1");
  make_file("d/out.7z", "an earlier archive");
  const std::string archive = path("d") + "\\out.7z";  // as the walk spells it
  const CreateRun run = run_create(archive, path("d"));
  ASSERT_EQ(run.result, 0);
  // Only d/ and d/a are counted, with one byte between them; the 18 bytes of the old out.7z must
  // not appear in the total.
  EXPECT_EQ(run.output, "Added 2 entries (1 bytes) to " + archive + "\n");
  EXPECT_EQ(read_back(path("d/out.7z")),
            (std::vector<ReadEntry>{{"d/", true, ""}, {"d/a", false, "1"}}));
}

struct Refusal {
  const char* rule;
  const char* input;  // relative to the test directory, or absolute when it starts with '/'
  const char* message;
};

// Test names carry the rule; the record itself prints as its rule.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.rule; }

// CreateArchive is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base class a second time.
class CreateArchiveRefusal : public CreateArchive, public ::testing::WithParamInterface<Refusal> {};

// A failing command prints nothing and leaves an existing archive as it was.
TEST_P(CreateArchiveRefusal, RecordsTheMessageAndLeavesTheArchiveUntouched) {
  const Refusal& c = GetParam();
  make_dir("tree");
  make_file("tree/a", "1");
  make_file("existing.7z", "previous contents");
  // An empty input and one that starts with a separator go to the command unchanged. Put through
  // path(), they would name something inside the test directory and no longer reach the volume
  // root check.
  const std::string input = c.input[0] == '/' || c.input[0] == '\\' || c.input[0] == '\0'
                                ? std::string(c.input)
                                : path(c.input);
  const CreateRun run = run_create(path("existing.7z"), input);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(last_message(), c.message);
  EXPECT_EQ(read_file(path("existing.7z")), bytes_of("previous contents"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateArchiveRefusal,
    ::testing::Values(Refusal{"empty", "", "cannot archive a volume root"},
                      Refusal{"slash", "/", "cannot archive a volume root"},
                      Refusal{"backslash", "\\", "cannot archive a volume root"},
                      Refusal{"run_of_separators", "/\\//", "cannot archive a volume root"},
                      Refusal{"input_is_the_archive", "existing.7z",
                              "input path is the archive path"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.rule); });

// The host hands a name that is not UTF-8 over as a firmware name holding
// a lone surrogate, which the walk refuses, naming the path.
TEST_F(CreateArchive, LoneSurrogateInAChildNameIsRefusedWithThePath) {
  make_dir("tree");
  make_file("tree/a", "1");
  // 0xE9 opens a three-byte UTF-8 sequence that never continues, so this name is not valid UTF-8.
  make_file("tree/caf\xE9", "2");
  make_file("existing.7z", "previous contents");
  const CreateRun run = run_create(path("existing.7z"), path("tree"));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.output, "");
  // The surrogate is shown as U+FFFD, the replacement character, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(last_message(),
            "file name holds a lone UTF-16 surrogate: " + path("tree") + "/caf\xEF\xBF\xBD");
  EXPECT_EQ(read_file(path("existing.7z")), bytes_of("previous contents"));
}

TEST_F(CreateArchive, MissingInputReportsTheOpenFailure) {
  const std::string missing = path("missing");
  EXPECT_EQ(run_create(path("out.7z"), missing).result, 1);
  EXPECT_EQ(last_message(), "cannot open " + missing + ": No such file or directory");
  // The temporary file already exists when opening the input fails, so an empty directory shows
  // that the failure path removes it.
  EXPECT_EQ(test_support::list_tree(dir.path()), std::vector<std::string>{});
}

// The archive's temporary file is made before the input is read, so a path
// that cannot be written fails at once, even for an input that does not exist.
TEST_F(CreateArchive, UnwritableArchivePathFailsBeforeTheInputIsRead) {
  const std::string archive = path("no-such-dir/out.7z");
  // Both paths are bad on purpose: the message tells which of them the command tried first.
  const CreateRun run = run_create(archive, path("missing-input"));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(last_message(), "cannot write " + archive + ": No such file or directory");
}

}  // namespace
