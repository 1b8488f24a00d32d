// Substream sizes read in a second pass, and each entry's size, offset and
// CRC over the solid folder.
#include <gtest/gtest.h>

#include <functional>

#include "archive_builder.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"

using namespace archive_builder;

namespace {

// The three vectors run in parallel, one element per archive entry with directories included. They
// hold copies, so they stay valid after the archive is freed, and they stay empty when a step
// returns nonzero.
struct Layout {
  Outcome outcome;
  std::vector<uint64_t> sizes;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> crcs;
};

// open_archive, then both layout steps, as the commands run them.
Layout lay_out(const Bytes& image) {
  Layout out;
  TempFile file(image);
  out.outcome = run_recording([&] {
    LoadedArchive archive{};
    // A failed open means a broken fixture, not a layout refusal. ADD_FAILURE fails the test even
    // where the caller compares only a message.
    if (open_archive(file.path(), &archive) != 0) {
      free_loaded_archive(&archive);
      ADD_FAILURE() << "open_archive: " << last_error_text();
      return 1;
    }
    const uint64_t files = count_file_entries(&archive);
    // One size per file entry. With no files one element is still requested, because calloc may
    // return null for zero elements.
    auto* sizes = static_cast<uint64_t*>(calloc(files == 0 ? 1 : files, sizeof(uint64_t)));
    int result = read_substream_sizes(&archive, sizes);
    if (result == 0) result = assign_entry_layout(&archive, sizes);
    // The copying has to happen before free_loaded_archive, since the entries are reached through
    // the archive. The result test in the condition skips the loop after a refusal.
    for (uint64_t i = 0; result == 0 && i < archive.entry_count; ++i) {
      out.sizes.push_back(archive.entries[i].size);
      out.offsets.push_back(archive.entries[i].data_offset);
      out.crcs.push_back(archive.entries[i].crc);
    }
    free(sizes);
    free_loaded_archive(&archive);
    return result;
  });
  return out;
}

// Entries of the given kinds ('f' file, 'd' directory) with a substreams
// info and an unpack size chosen by the test.
Bytes archive_with(const std::string& kinds, const Bytes& substreams, uint64_t unpack_size) {
  ArchiveSpec spec;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string name = "e" + std::to_string(i);
    spec.entries.push_back(kinds[i] == 'd' ? directory(name) : file(name, text("data")));
  }
  ArchiveParts parts = build_parts(spec);
  const Bytes& info = parts.header.unpack_info;
  // Bytes 5 to 14 of the built section are the LZMA1 coder record: flag, three ID bytes, property
  // size, five properties. The record is kept and only the declared size changes, so unpack_size
  // need not equal the four bytes packed per file.
  parts.header.unpack_info = unpack_info(Bytes(info.begin() + 5, info.begin() + 15), unpack_size);
  parts.header.substreams_info = substreams;
  return assemble(parts);
}

// kSubStreamsInfo with the count, the listed sizes and the CRCs 1, 2, ...
Bytes listed(uint64_t count, const std::vector<uint64_t>& sizes) {
  // Unlike substreams_info(), this writes the count even when it is 1, and the count is
  // independent of the sizes: listed(3, {10, 0}) declares three substreams and leaves the third
  // size to the reader.
  Bytes out = cat({{kSubStreamsInfo, kNumUnPackStream}, number(count)});
  if (!sizes.empty()) out.push_back(kSize);
  for (uint64_t size : sizes) out = cat({out, number(size)});
  if (count > 0) out = cat({out, {kCRC, 0x01}});
  // The CRCs are numbered, not computed from data, so a test can see which substream an entry was
  // given.
  for (uint64_t k = 0; k < count; ++k) out = cat({out, le32(static_cast<uint32_t>(k + 1))});
  out.push_back(kEnd);
  return out;
}

// For a single file the builder writes neither a count nor a size, so the expected 15 can only
// come from the folder's unpack size.
TEST(EntryLayout, OneFileTakesTheWholeFolder) {
  ArchiveSpec spec;
  spec.entries = {file("only", text("all of the data"))};
  const Layout layout = lay_out(build_archive(spec));
  ASSERT_EQ(layout.outcome.result, 0) << layout.outcome.message;
  EXPECT_EQ(layout.sizes, (std::vector<uint64_t>{15}));
  EXPECT_EQ(layout.offsets, (std::vector<uint64_t>{0}));
  EXPECT_EQ(layout.crcs, (std::vector<uint32_t>{crc_of(text("all of the data"))}));
}

// The last substream has no listed size and gets the folder size minus the sum of the others: 15 -
// (10 + 0) = 5. An empty substream does not move the offset, so entries 1 and 2 both start at 10.
TEST(EntryLayout, LastSizeIsWhatRemains) {
  struct SizeCase {
    const char* rule;
    std::vector<uint64_t> listed;
    uint64_t unpack_size;
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> offsets;
  };
  const SizeCase cases[] = {
      {"10 and 0 listed of 15", {10, 0}, 15, {10, 0, 5}, {0, 10, 10}},
      {"listed sizes fill the folder", {7, 8}, 15, {7, 8, 0}, {0, 7, 15}},
      {"all empty", {0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const SizeCase& one : cases) {
    const Layout layout = lay_out(archive_with("fff", listed(3, one.listed), one.unpack_size));
    ASSERT_EQ(layout.outcome.result, 0) << one.rule << ": " << layout.outcome.message;
    EXPECT_EQ(layout.sizes, one.sizes) << one.rule;
    EXPECT_EQ(layout.offsets, one.offsets) << one.rule;
    EXPECT_EQ(layout.crcs, (std::vector<uint32_t>{1, 2, 3})) << one.rule;
  }
}

// Substreams are handed out to files only, in entry order. Entry 1 takes the listed 4 and CRC 1;
// entry 3 takes 9 - 4 = 5 at offset 4 and CRC 2. Directories keep zero in all three fields.
TEST(EntryLayout, DirectoriesTakeNoSubstream) {
  const Layout layout = lay_out(archive_with("dfdf", listed(2, {4}), 9));
  ASSERT_EQ(layout.outcome.result, 0) << layout.outcome.message;
  EXPECT_EQ(layout.sizes, (std::vector<uint64_t>{0, 4, 0, 5}));
  EXPECT_EQ(layout.offsets, (std::vector<uint64_t>{0, 0, 0, 4}));
  EXPECT_EQ(layout.crcs, (std::vector<uint32_t>{0, 1, 0, 2}));
}

// The sum is what counts: 10 + 6 = 16 is refused for a folder of 15, as is a single 16. Exactly 15
// is accepted and leaves 0 for the last file.
TEST(EntryLayout, ListedSizesMustFitTheFolder) {
  EXPECT_EQ(lay_out(archive_with("fff", listed(3, {10, 6}), 15)).outcome.message,
            "substream sizes exceed solid stream");
  EXPECT_EQ(lay_out(archive_with("ff", listed(2, {16}), 15)).outcome.message,
            "substream sizes exceed solid stream");
  EXPECT_EQ(lay_out(archive_with("ff", listed(2, {15}), 15)).outcome.result, 0);
}

TEST(EntryLayout, DirectoryOnlyFolderMustBeEmpty) {
  EXPECT_EQ(lay_out(archive_with("dd", listed(0, {}), 0)).outcome.result, 0);
  EXPECT_EQ(lay_out(archive_with("dd", listed(0, {}), 5)).outcome.message,
            "directory-only archive has non-empty solid data");
}

// The second pass over headers the first pass did not see: each step's own
// message, through a record that holds only what the pass reads.
struct PassCase {
  const char* rule;
  // Edits the sections before they are joined; a null function leaves them as built.
  std::function<void(HeaderSections*)> change;
  const char* message;
  size_t keep = 0;  // when not 0, the header is cut to this many bytes
};

// Marks a cut whose position depends on the sections after the change, so it cannot be given as a
// fixed byte count.
constexpr size_t kEndAfterSubstreams = ~size_t{0};

Outcome second_pass(const PassCase& one) {
  ArchiveSpec spec;
  spec.entries = {file("a", text("abc")), file("b", text("de"))};
  HeaderSections sections = build_parts(spec).header;
  // The change must come before join(), and the cut after it, so that keep counts bytes of the
  // changed header.
  if (one.change) one.change(&sections);
  Bytes header = sections.join();
  if (one.keep == kEndAfterSubstreams) {
    // The leading 2 stands for kHeader and kMainStreamsInfo. Everything after the substreams
    // section goes, so later bytes cannot be read as its continuation.
    header.resize(2 + sections.pack_info.size() + sections.unpack_info.size() +
                  sections.substreams_info.size());
  } else if (one.keep != 0) {
    header.resize(one.keep);
  }
  return run_recording([&] {
    LoadedArchive archive{};
    // The record only borrows the local vector, which outlives the call, so free_loaded_archive is
    // not used here.
    archive.header_view = header.data();
    archive.header_size = header.size();
    // These match the unchanged fixture: "abc" and "de" make 5 bytes in 2 substreams. They stay
    // the same when a case edits the header.
    archive.folder.unpacked_size = 5;
    archive.substream_count = 2;
    uint64_t sizes[2] = {};
    return read_substream_sizes(&archive, sizes);
  });
}

// Each case leaves the earlier steps valid, so the pass reaches the one named. The indexes count
// from the section's start. In the pack info, 3 is kSize, as position and stream count take one
// byte each. In the unpack info, 3 is the external flag, 5 the coder flag, 6 to 8 the method ID, 9
// the property size and 15 kCodersUnPackSize.
TEST(SubstreamSizes, EachStepOfTheSecondPassHasItsMessage) {
  const PassCase cases[] = {
      {"not kPackInfo", [](HeaderSections* s) { s->pack_info[0] = kFolder; }, "missing pack info"},
      {"not kSize in the pack info", [](HeaderSections* s) { s->pack_info[3] = kCRC; },
       "missing packed size"},
      {"pack info not closed", [](HeaderSections* s) { s->pack_info.back() = kCRC; },
       "invalid pack info"},
      {"not kUnPackInfo", [](HeaderSections* s) { s->unpack_info[0] = kPackInfo; },
       "missing unpack info"},
      {"not kFolder", [](HeaderSections* s) { s->unpack_info[1] = kSize; }, "missing folder"},
      {"external folder", [](HeaderSections* s) { s->unpack_info[3] = 0x01; }, "external folder"},
      {"LZMA1 method ID 03 01 02", [](HeaderSections* s) { s->unpack_info[8] = 0x02; },
       "invalid LZMA1 coder while reading stream sizes"},
      {"LZMA2 method ID 0x22",
       [](HeaderSections* s) {
         s->unpack_info = unpack_info({0x21, 0x22, 0x01, 0x10}, 5);
       },
       "invalid LZMA2 coder while reading stream sizes"},
      {"coder flag 0x24", [](HeaderSections* s) { s->unpack_info[5] = 0x24; },
       "unsupported coder while reading stream sizes"},
      {"LZMA1 property size 4", [](HeaderSections* s) { s->unpack_info[9] = 0x04; },
       "invalid coder properties while reading stream sizes"},
      {"LZMA2 property size 5",
       [](HeaderSections* s) {
         // Five property bytes really follow, so the size itself is refused and not a shortage of
         // bytes.
         s->unpack_info = unpack_info({0x21, 0x21, 0x05, 1, 2, 3, 4, 5}, 5);
       },
       "invalid coder properties while reading stream sizes"},
      {"property size past the header", [](HeaderSections* s) { s->unpack_info[9] = 0x7F; },
       "invalid coder properties while reading stream sizes"},
      {"not kCodersUnPackSize", [](HeaderSections* s) { s->unpack_info[15] = kFolder; },
       "missing unpack size"},
      {"folder CRC", [](HeaderSections* s) { s->unpack_info.back() = kCRC; },
       "invalid unpack info"},
      {"not kSubStreamsInfo", [](HeaderSections* s) { s->substreams_info[0] = kSize; },
       "missing substreams"},
      {"kSize after kSubStreamsInfo", [](HeaderSections* s) { s->substreams_info[1] = kSize; },
       "invalid single-stream substreams info"},
      {"two substreams without kSize",
       [](HeaderSections* s) {
         // With two substreams one size has to be listed, so kCRC directly after the count is
         // refused.
         s->substreams_info = {kSubStreamsInfo, kNumUnPackStream, 2, kCRC};
       },
       "missing stream sizes"},
      {"listed size past the folder",
       [](HeaderSections* s) { s->substreams_info = listed(2, {6}); },
       "substream sizes exceed solid stream"},
  };
  for (const PassCase& one : cases) {
    const Outcome outcome = second_pass(one);
    EXPECT_EQ(outcome.result, 1) << one.rule;
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

TEST(SubstreamSizes, RunningOutOfBytesIsATruncatedHeader) {
  // This is the offset of the unpack info in the joined header: 2 + 6 = 8. The 20 merely stands
  // for a packed size below 128, which takes one byte. Adding 5 stops before the coder flag, 7
  // after one ID byte and 9 after the whole ID.
  const size_t pack_end = 2 + pack_info(0, 20).size();
  const PassCase cases[] = {
      {"after kPackInfo", nullptr, "truncated 7z header", 3},
      {"before kUnPackInfo", nullptr, "truncated 7z header", pack_end},
      {"before the coder flag", nullptr, "truncated 7z header", pack_end + 5},
      {"inside the LZMA1 method ID", nullptr, "invalid LZMA1 coder while reading stream sizes",
       pack_end + 7},
      {"before the property size", nullptr, "invalid coder properties while reading stream sizes",
       pack_end + 9},
      {"inside the listed sizes",
       [](HeaderSections* s) {
         // The lead byte 0x80 announces one more byte, and the cut makes sure that none follows.
         // The unreadable number is reported with the same message as a size that is too large.
         s->substreams_info = {kSubStreamsInfo, kNumUnPackStream, 2, kSize, 0x80};
       },
       "substream sizes exceed solid stream", kEndAfterSubstreams},
  };
  // Every expected message is non-empty, so a pass that succeeded without recording anything would
  // fail the comparison.
  for (const PassCase& one : cases) {
    const Outcome outcome = second_pass(one);
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

// The listed sizes were never bounds-checked by the first pass; only these
// steps can refuse them. The dictionary byte is not looked at here.
TEST(SubstreamSizes, SecondPassSkipsCoderProperties) {
  // 40 is the largest dictionary byte LZMA2 defines, so 41 shows that the value is passed over.
  // The empty message is not compared.
  PassCase one{"LZMA2 dictionary byte 41",
               [](HeaderSections* s) { s->unpack_info = unpack_info(lzma2_coder(41), 5); }, ""};
  EXPECT_EQ(second_pass(one).result, 0);
}

TEST(AssignEntryLayout, SizesPastTheFolderAreRefused) {
  // The record is put together on the stack and needs no header image. A directory between two
  // files makes entry and substream indexes differ: entry 2 uses substream 1.
  ArchiveEntry entries[3] = {};
  uint32_t crcs[2] = {7, 8};
  LoadedArchive archive{};
  archive.entries = entries;
  archive.entry_count = 3;
  archive.substream_crcs = crcs;
  archive.substream_count = 2;
  archive.folder.unpacked_size = 10;
  entries[1].is_directory = 1;
  const uint64_t too_large[2] = {6, 5};
  const Outcome outcome = run_recording([&] { return assign_entry_layout(&archive, too_large); });
  EXPECT_EQ(outcome.message, "substream data exceeds solid stream");
  // A plain 64-bit sum would wrap here: 4 plus the largest value gives 3, which looks smaller than
  // the folder's 10. The refusal has to come from a check that does not wrap.
  const uint64_t overflowing[2] = {4, ~uint64_t{0}};
  EXPECT_EQ(run_recording([&] { return assign_entry_layout(&archive, overflowing); }).message,
            "substream data exceeds solid stream");
  // 6 + 4 fills the folder exactly. The same entries are reused after two refusals, so a
  // successful run has to set every field checked below.
  const uint64_t fitting[2] = {6, 4};
  ASSERT_EQ(assign_entry_layout(&archive, fitting), 0);
  EXPECT_EQ(entries[2].data_offset, 6u);
  EXPECT_EQ(entries[2].crc, 8u);
  EXPECT_EQ(entries[1].size, 0u);
}

}  // namespace
