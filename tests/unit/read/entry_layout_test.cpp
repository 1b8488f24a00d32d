// Substream sizes, and each entry's folder, size, offset and CRC, as
// open_archive lays them out.
#include <gtest/gtest.h>

#include <functional>

#include "format/format.h"
#include "ground/last_error.h"
#include "read/entry_layout.h"
#include "read/loaded_archive.h"
#include "unit/support/archive_builder.h"

using namespace archive_builder;

namespace {

// Checks how a folder's unpacked bytes are shared out among the entries, and that damaged streams
// info is refused with the right message. For the layouts, archive_with and listed write a header
// with chosen sizes, lay_out opens it from a temporary file and copies each entry's size, offset
// and CRC into a Layout. For the damage cases, damaged edits one section of a valid header before
// the archive is assembled. Opening works from the header alone, so the sizes in it need not match
// the packed data.
struct Layout {
  Outcome outcome;
  std::vector<uint64_t> sizes;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> crcs;
};

Layout lay_out(const Bytes& image) {
  Layout out;
  TempFile file(image);
  out.outcome = run_recording([&] {
    LoadedArchive archive;
    const int result = open_archive_header(file.path(), &archive);
    // After a failed open the loop doesn't run, so the three vectors stay empty and only the
    // outcome has meaning.
    for (uint64_t i = 0; result == 0 && i < archive.entry_count; ++i) {
      out.sizes.push_back(archive.entries[i].size);
      out.offsets.push_back(archive.entries[i].data_offset);
      out.crcs.push_back(archive.entries[i].crc);
    }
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
    // Any letter but 'd' makes a file, and each file holds four bytes of data. Those bytes only
    // give the archive a folder; the sizes under test come from the replaced sections.
    spec.entries.push_back(kinds[i] == 'd' ? directory(name) : file(name, text("data")));
  }
  ArchiveParts parts = build_parts(spec);
  const Bytes& info = parts.header.unpack_info;
  // Five bytes come before the coder: kUnPackInfo, kFolder, folder count, external byte and coder
  // count. The ten after them are the LZMA1 record, which is kept while the unpack size is
  // replaced. Another default coder would need another range.
  parts.header.unpack_info = unpack_info(Bytes(info.begin() + 5, info.begin() + 15), unpack_size);
  parts.header.substreams_info = substreams;
  return assemble(parts);
}

// kSubStreamsInfo with the count, the listed sizes and the CRCs 1, 2, ...
Bytes listed(uint64_t count, const std::vector<uint64_t>& sizes) {
  // listed(2, {4}) gives the count 2, kSize with 4, kCRC with the all-defined byte, the CRCs 1 and
  // 2 in four bytes each, and kEnd. One size fewer than the count is listed, as the last one is
  // worked out by the reader.
  Bytes out = cat({{kSubStreamsInfo, kNumUnPackStream}, number(count)});
  // With no sizes the ID is left out too, as a lone kSize would promise a list.
  if (!sizes.empty()) out.push_back(kSize);
  for (uint64_t size : sizes) out = cat({out, number(size)});
  if (count > 0) out = cat({out, {kCRC, 0x01}});
  for (uint64_t k = 0; k < count; ++k) out = cat({out, le32(static_cast<uint32_t>(k + 1))});
  out.push_back(kEnd);
  return out;
}

TEST(EntryLayout, OneFileTakesTheWholeFolder) {
  ArchiveSpec spec;
  spec.entries = {file("only", text("all of the data"))};
  const Layout layout = lay_out(build_archive(spec));
  ASSERT_EQ(layout.outcome.result, 0) << layout.outcome.message;
  EXPECT_EQ(layout.sizes, (std::vector<uint64_t>{15}));
  EXPECT_EQ(layout.offsets, (std::vector<uint64_t>{0}));
  EXPECT_EQ(layout.crcs, (std::vector<uint32_t>{crc_of(text("all of the data"))}));
}

// The last size is the folder's size less the listed ones: 15 - 10 - 0 = 5. Each offset is the sum
// of the sizes before it, so an empty substream shares its offset with the next entry, as 10 and
// 10 here. A remainder of 0 is valid.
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

// Substreams are counted over the files only. The first file takes size 4 at offset 0 with CRC 1,
// the second the remaining 9 - 4 = 5 at offset 4 with CRC 2. Directories keep zeros and don't move
// the count on.
TEST(EntryLayout, DirectoriesTakeNoSubstream) {
  const Layout layout = lay_out(archive_with("dfdf", listed(2, {4}), 9));
  ASSERT_EQ(layout.outcome.result, 0) << layout.outcome.message;
  EXPECT_EQ(layout.sizes, (std::vector<uint64_t>{0, 4, 0, 5}));
  EXPECT_EQ(layout.offsets, (std::vector<uint64_t>{0, 0, 0, 4}));
  EXPECT_EQ(layout.crcs, (std::vector<uint32_t>{0, 1, 0, 2}));
}

// 10 + 6 = 16 is one byte too many for a folder of 15, whether it comes from a sum or from a
// single size. Exactly 15 is the edge and leaves 0 for the last file.
TEST(EntryLayout, ListedSizesMustFitTheFolder) {
  EXPECT_EQ(lay_out(archive_with("fff", listed(3, {10, 6}), 15)).outcome.message,
            "substream sizes exceed solid stream");
  EXPECT_EQ(lay_out(archive_with("ff", listed(2, {16}), 15)).outcome.message,
            "substream sizes exceed solid stream");
  EXPECT_EQ(lay_out(archive_with("ff", listed(2, {15}), 15)).outcome.result, 0);
}

// With no files there is no substream to own data: 0 bytes are accepted, 5 would belong to nobody.
TEST(EntryLayout, DirectoryOnlyFolderMustBeEmpty) {
  EXPECT_EQ(lay_out(archive_with("dd", listed(0, {}), 0)).outcome.result, 0);
  EXPECT_EQ(lay_out(archive_with("dd", listed(0, {}), 5)).outcome.message,
            "malformed 7z header: a folder's data belongs to no entry");
}

// Each way the streams info can be wrong has its own message.
struct DamageCase {
  const char* rule;
  std::function<void(HeaderSections*)> change;
  const char* message;
};

// The starting archive is valid and holds 3 + 2 = 5 bytes in one folder, so the change is the only
// reason to refuse it. It is made before assemble, which lays out the section as changed.
Outcome damaged(const DamageCase& one) {
  ArchiveSpec spec;
  spec.entries = {file("a", text("abc")), file("b", text("de"))};
  ArchiveParts parts = build_parts(spec);
  one.change(&parts.header);
  return open_outcome(assemble(parts));
}

// Places in pack_info: 0 the ID, 1 the position, 2 the stream count, 3 kSize. In unpack_info: 3
// the external byte, 5 to 14 the LZMA1 record with its property size at 9, and 15
// kCodersUnPackSize. In both, the last byte is kEnd. A change to the default coder or to the
// builder's layout moves these indexes.
TEST(StreamsInfo, EachDamageHasItsMessage) {
  const DamageCase cases[] = {
      {"not kPackInfo", [](HeaderSections* s) { s->pack_info[0] = kFolder; }, "missing pack info"},
      {"not kSize in the pack info", [](HeaderSections* s) { s->pack_info[3] = kCRC; },
       "missing packed stream size"},
      {"pack info not closed", [](HeaderSections* s) { s->pack_info.back() = kSize; },
       "invalid pack info"},
      {"two pack streams for one folder",
       [](HeaderSections* s) {
         // Count and size list agree with each other here, so what fails is the comparison with
         // the single input the folder uses.
         s->pack_info = cat({{kPackInfo, 0, 2, kSize}, number(1), number(1), {kEnd}});
       },
       "malformed 7z header: 2 packed streams for folders that use 1"},
      {"not kUnPackInfo", [](HeaderSections* s) { s->unpack_info[0] = kPackInfo; },
       "missing unpack info"},
      {"not kFolder", [](HeaderSections* s) { s->unpack_info[1] = kSize; }, "missing folder info"},
      {"external folder", [](HeaderSections* s) { s->unpack_info[3] = 0x01; },
       "external folders are not supported"},
      {"LZMA1 property size 4", [](HeaderSections* s) { s->unpack_info[9] = 0x04; },
       "invalid LZMA coder properties"},
      {"LZMA2 dictionary byte 41",
       [](HeaderSections* s) { s->unpack_info = unpack_info(lzma2_coder(41), 5); },
       "invalid LZMA2 coder properties"},
      {"not kCodersUnPackSize", [](HeaderSections* s) { s->unpack_info[15] = kFolder; },
       "missing unpack size"},
      {"unpack info not closed", [](HeaderSections* s) { s->unpack_info.back() = kSize; },
       "invalid unpack info"},
      {"kSize after kSubStreamsInfo, one substream",
       [](HeaderSections* s) {
         // Without kNumUnPackStream a folder has one substream, and its size is the folder's own,
         // so no size list may follow.
         s->substreams_info = {kSubStreamsInfo, kSize, 3, kEnd};
       },
       "invalid substreams info"},
      {"two substreams without kSize",
       [](HeaderSections* s) {
         // Two substreams need one listed size; kEnd stands where kSize has to be.
         s->substreams_info = {kSubStreamsInfo, kNumUnPackStream, 2, kEnd};
       },
       "missing substream sizes"},
      {"listed size past the folder",
       [](HeaderSections* s) { s->substreams_info = listed(2, {6}); },
       "substream sizes exceed solid stream"},
      {"no CRCs",
       [](HeaderSections* s) {
         // The sizes are fine, 3 and 5 - 3 = 2, so the reader gets as far as the CRCs and finds
         // kEnd.
         s->substreams_info = {kSubStreamsInfo, kNumUnPackStream, 2, kSize, 3, kEnd};
       },
       "missing substream CRCs"},
  };
  for (const DamageCase& one : cases) {
    const Outcome outcome = damaged(one);
    EXPECT_EQ(outcome.result, 1) << one.rule;
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

}  // namespace
