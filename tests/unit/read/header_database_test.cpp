// The header database reader: the main streams info and the header's frame,
// each rule shown by one changed piece of a valid archive.
#include <gtest/gtest.h>

#include <functional>

#include "format/format.h"
#include "ground/last_error.h"
#include "read/loaded_archive.h"
#include "unit/support/archive_builder.h"

using namespace archive_builder;

namespace {

// Later cases count on these lengths: "first" has 5 bytes and "second" 6, so the folder unpacks to
// 11 and the substreams are {5, 6}. The directory holds no data. A changed text or a new entry
// also means changing the 11 in unpack_with_coder and the sizes and attribute lists written out in
// the cases.
ArchiveSpec base_spec() {
  ArchiveSpec spec;
  spec.entries = {directory("d"), file("d/a.txt", text("first")), file("b", text("second"))};
  return spec;
}

// Builds a new copy on each call, so a case can change its own parts while its lambdas measure
// offsets on an untouched second copy. That works because both copies come from the same spec and
// have the same layout.
ArchiveParts base_parts() { return build_parts(base_spec()); }

uint64_t packed_size() { return base_parts().packed_area.size(); }

// The base archive's LZMA1 folder with another coder record.
Bytes unpack_with_coder(const Bytes& coder) { return unpack_info(coder, 11); }

Bytes base_coder() {
  // Binding to a data member of the returned temporary keeps the whole ArchiveParts alive as long
  // as this reference. An accessor that returned a reference would not do that.
  const Bytes& info = base_parts().header.unpack_info;
  // The coder record follows five bytes: kUnPackInfo, kFolder, the folder count, the external byte
  // and the coder count. It is ten bytes long: flag at 5, method ID at 6 to 8, property size at 9,
  // five property bytes at 10 to 14. Index 15 is then kCodersUnPackSize.
  return Bytes(info.begin() + 5, info.begin() + 15);
}

// A case changes the archive in one of two places: change edits the separate parts, where indexes
// count from the start of one section, while header_change edits the finished header bytes, which
// is what cuts and appended bytes need.
struct HeaderCase {
  const char* rule;
  std::function<void(ArchiveParts*)> change;
  const char* message;                                  // "" for a failure that records nothing
  // Cases that leave this out, or pass nullptr for change, get an empty std::function. image_of
  // tests for that before calling, since calling an empty one throws.
  std::function<void(Bytes*)> header_change = nullptr;  // on the joined header
};

Bytes image_of(const HeaderCase& one) {
  ArchiveParts parts = base_parts();
  // The parts are changed before the header is joined, so a case that uses both hooks sees its
  // first change in the bytes given to the second.
  if (one.change) one.change(&parts);
  if (!one.header_change) return assemble(parts);
  // This path joins a plain header itself, so the encoded setting of the parts has no effect on a
  // case with header_change.
  Bytes header = parts.header.join();
  one.header_change(&header);
  // The frame is built around the already changed header, so the reader gets past the CRC checks
  // and the message comes from parsing.
  return signature_archive(parts.packed_area, header);
}

void expect_failures(const std::vector<HeaderCase>& cases) {
  for (const HeaderCase& one : cases) {
    const Outcome outcome = open_outcome(image_of(one));
    // EXPECT rather than ASSERT lets the remaining cases run after one fails; the rule text tells
    // which case it was.
    EXPECT_EQ(outcome.result, 1) << one.rule;
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

// The message of a case is not compared here, so these cases leave it empty; the reader's own
// message is printed if an open fails.
void expect_opens(const std::vector<HeaderCase>& cases) {
  for (const HeaderCase& one : cases) {
    const Outcome outcome = open_outcome(image_of(one));
    EXPECT_EQ(outcome.result, 0) << one.rule << ": " << outcome.message;
  }
}

// The other tests change this fixture piece by piece, so their refusals mean something only while
// the unchanged archive opens.
TEST(HeaderDatabase, BaseFixtureOpens) {
  const Outcome outcome = open_outcome(assemble(base_parts()));
  EXPECT_EQ(outcome.result, 0) << outcome.message;
}

TEST(HeaderDatabase, HeaderFrameIsChecked) {
  // Byte 0 of the joined header is kHeader and byte 1 is kMainStreamsInfo; the cases overwrite one
  // of them or work back from the end. In the unclosed case the extra kFilesInfo stands after the
  // substreams info, where the reader expects the kEnd of the main streams info.
  expect_failures({
      {"kArchiveProperties instead of kHeader", nullptr, "invalid next header",
       [](Bytes* h) { (*h)[0] = kArchiveProperties; }},
      {"kArchiveProperties after kHeader", nullptr, "archive properties are not supported",
       [](Bytes* h) { (*h)[1] = kArchiveProperties; }},
      {"kAdditionalStreamsInfo after kHeader", nullptr, "additional streams are not supported",
       [](Bytes* h) { (*h)[1] = kAdditionalStreamsInfo; }},
      {"main streams info not closed",
       [](ArchiveParts* p) { p->header.substreams_info.push_back(kFilesInfo); },
       "invalid streams info"},
      {"no kFilesInfo", nullptr, "missing files info",
       [](Bytes* h) {
         // The header ends with the kFilesInfo byte, the files_info bytes and the terminator.
         // Stepping back over the terminator, the files info and the ID byte itself gives the 2.
         const size_t at = h->size() - base_parts().header.files_info.size() - 2;
         (*h)[at] = kName;
       }},
      {"no header terminator", nullptr, "missing header terminator",
       [](Bytes* h) { h->back() = kFilesInfo; }},
      {"header ends before its terminator", nullptr, "truncated 7z header",
       [](Bytes* h) { h->pop_back(); }},
      {"one byte after the terminator", nullptr, "trailing unsupported next-header data",
       [](Bytes* h) { h->push_back(0x00); }},
      {"header ends after kMainStreamsInfo", nullptr, "truncated 7z header",
       [](Bytes* h) { h->resize(2); }},
  });
}

TEST(HeaderDatabase, DecodedHeaderIsReadLikeAPlainOne) {
  for (Coder coder : {Coder::lzma1, Coder::lzma2}) {
    ArchiveParts parts = base_parts();
    parts.encoded = true;
    parts.encoding.coder = coder;
    EXPECT_EQ(open_outcome(assemble(parts)).result, 0);
    // A decoded header must begin with kHeader: no second level of encoding.
    const Bytes& area = parts.packed_area;
    // The second argument is the position of the packed header in the packed area. It comes right
    // after the file data, so that is area.size().
    const EncodedHeader once = encode_header(parts.header.join(), area.size(), parts.encoding);
    // Encodes the first encoded-header record once more. Its packed bytes come after both the file
    // data and the first packed header, and the order in cat below has to match these positions.
    const EncodedHeader twice =
        encode_header(once.next_header, area.size() + once.packed.size(), parts.encoding);
    const Bytes nested =
        signature_archive(cat({area, once.packed, twice.packed}), twice.next_header);
    // Decoding the outer level succeeds and yields another encoded-header record instead of a
    // kHeader, and that is what the message refuses.
    EXPECT_EQ(open_outcome(nested).message, "invalid next header");
  }
}

TEST(HeaderDatabase, PackInfoIsChecked) {
  const uint64_t area = packed_size();
  // Pack info starts with kPackInfo, the position, the stream count and kSize, at indexes 0 to 3.
  // The bounds cases step one byte over: position area + 1, size area + 1, and position 1 with
  // size area, where each value fits alone but the sum is area + 1. The cut to 5 bytes leaves the
  // two leading IDs and three bytes of pack info.
  expect_failures({
      {"not kPackInfo", [](ArchiveParts* p) { p->header.pack_info[0] = kUnPackInfo; },
       "missing pack info"},
      {"two pack streams", [](ArchiveParts* p) { p->header.pack_info[2] = 0x02; },
       "invalid pack info"},
      {"no pack streams", [](ArchiveParts* p) { p->header.pack_info[2] = 0x00; },
       "invalid pack info"},
      {"not kSize", [](ArchiveParts* p) { p->header.pack_info[3] = kCRC; },
       "missing packed stream size"},
      {"pack position beyond the packed area",
       [area](ArchiveParts* p) { p->header.pack_info = pack_info(area + 1, 1); },
       "malformed 7z header: a packed stream lies outside the archive"},
      {"packed size past the packed area",
       [area](ArchiveParts* p) { p->header.pack_info = pack_info(0, area + 1); },
       "malformed 7z header: a packed stream lies outside the archive"},
      {"packed size past the area from the position",
       [area](ArchiveParts* p) { p->header.pack_info = pack_info(1, area); },
       "malformed 7z header: a packed stream lies outside the archive"},
      {"pack-stream CRC", [](ArchiveParts* p) { p->header.pack_info.back() = kCRC; },
       "invalid pack info"},
      {"header ends inside the pack info", nullptr, "truncated 7z header",
       [](Bytes* h) { h->resize(5); }},
  });
  expect_opens({
      // Only decoding finds that nothing is there.
      {"packed size 0", [](ArchiveParts* p) { p->header.pack_info = pack_info(0, 0); }, ""},
      {"packed stream that ends where the packed area ends",
       [area](ArchiveParts* p) {
         // Nine filler bytes move the stream to position 9 and make the area area + 9 bytes long.
         // The stream then ends exactly at the limit, which must be accepted.
         p->packed_area.insert(p->packed_area.begin(), 9, 0xEE);
         p->header.pack_info = pack_info(9, area);
       },
       ""},
  });
}

// A method the decoder lacks is refused when the folder is decoded, not when
// the header is read: such an archive still lists.
TEST(HeaderDatabase, UnknownMethodIdsStillOpen) {
  expect_opens({
      {"LZMA1 method ID 03 01 02", [](ArchiveParts* p) { p->header.unpack_info[8] = 0x02; }, ""},
      {"LZMA2 method ID 0x22",
       [](ArchiveParts* p) {
         // The record stays well formed, with a one-byte ID, one property byte and its value; the
         // ID alone is changed, from 0x21 to 0x22.
         p->header.unpack_info = unpack_with_coder({kLzma2CoderFlag, 0x22, 0x01, 0x10});
       },
       ""},
  });
}

TEST(HeaderDatabase, FolderAndCoderAreChecked) {
  // Some messages name a later field because the bytes shift. With two folders, the second
  // folder's coder count is read from index 15, where kCodersUnPackSize is 0x0C, hence 12 coders.
  // With two coders, the same byte is read as a flag that asks for a 12-byte ID. Flag 0x24 takes a
  // four-byte ID, so a property byte becomes the property size. Flag 0x33 marks a complex coder,
  // and the 05 after the ID is read as its input stream count.
  expect_failures({
      {"not kUnPackInfo", [](ArchiveParts* p) { p->header.unpack_info[0] = kSubStreamsInfo; },
       "missing unpack info"},
      {"not kFolder", [](ArchiveParts* p) { p->header.unpack_info[1] = kCodersUnPackSize; },
       "missing folder info"},
      {"two folders", [](ArchiveParts* p) { p->header.unpack_info[2] = 0x02; },
       "malformed 7z header: a folder with 12 coders (at most 8)"},
      {"external folder", [](ArchiveParts* p) { p->header.unpack_info[3] = 0x01; },
       "external folders are not supported"},
      {"two coders", [](ArchiveParts* p) { p->header.unpack_info[4] = 0x02; },
       "malformed 7z header: bad method ID"},
      {"LZMA1 property size 4", [](ArchiveParts* p) { p->header.unpack_info[9] = 0x04; },
       "invalid LZMA coder properties"},
      {"header ends inside the LZMA1 properties", nullptr, "truncated 7z header",
       [](Bytes* h) {
         // Two leading IDs, the whole pack info and the five bytes before the coder record.
         const size_t coder_at = 2 + base_parts().header.pack_info.size() + 5;
         // Flag, three ID bytes and property size make five bytes, so two of the five announced
         // property bytes are left.
         h->resize(coder_at + 7);
       }},
      {"coder flag 0x24", [](ArchiveParts* p) { p->header.unpack_info[5] = 0x24; },
       "truncated 7z header"},
      {"LZMA1 ID under flag 0x33", [](ArchiveParts* p) { p->header.unpack_info[5] = 0x33; },
       "malformed 7z header: a coder with 5 input streams"},
      {"LZMA2 dictionary byte 41",
       [](ArchiveParts* p) { p->header.unpack_info = unpack_with_coder(lzma2_coder(41)); },
       "invalid LZMA2 coder properties"},
      {"LZMA2 property size 5",
       [](ArchiveParts* p) {
         p->header.unpack_info = unpack_with_coder({kLzma2CoderFlag, 0x21, 0x05, 0x10});
       },
       "invalid LZMA2 coder properties"},
      {"header ends before the LZMA2 dictionary byte", nullptr, "truncated 7z header",
       [](Bytes* h) {
         // Writes the start of an LZMA2 record over the LZMA1 one and cuts behind the property
         // size, so the one announced byte is missing.
         const size_t coder_at = 2 + base_parts().header.pack_info.size() + 5;
         (*h)[coder_at] = kLzma2CoderFlag;
         (*h)[coder_at + 1] = kLzma2MethodId;
         (*h)[coder_at + 2] = 0x01;
         h->resize(coder_at + 3);
       }},
      {"not kCodersUnPackSize", [](ArchiveParts* p) { p->header.unpack_info[15] = kFolder; },
       "missing unpack size"},
      {"folder CRC", [](ArchiveParts* p) { p->header.unpack_info.back() = kCRC; },
       "invalid unpack info"},
  });
  // Dictionary byte 40 is the highest that LZMA2 defines, which pairs with the refused 41 above.
  // The large unpack sizes do not match the packed data, and opening does not notice, because it
  // decodes no folder.
  expect_opens({
      {"LZMA2 dictionary byte 40",
       [](ArchiveParts* p) { p->header.unpack_info = unpack_with_coder(lzma2_coder(40)); }, ""},
      {"unpack size of 128 MiB",
       [](ArchiveParts* p) { p->header.unpack_info = unpack_info(base_coder(), 0x8000000); }, ""},
      // Folders are decoded piece by piece: no limit on their size.
      {"unpack size of 1 TiB",
       [](ArchiveParts* p) { p->header.unpack_info = unpack_info(base_coder(), 1ull << 40); },
       ""},
  });
}

TEST(HeaderDatabase, CoderGivesMethodAndProperties) {
  ArchiveParts parts = base_parts();
  parts.header.unpack_info = unpack_with_coder(lzma2_coder(18));
  TempFile file(assemble(parts));
  LoadedArchive archive{};
  ASSERT_EQ(open_archive_header(file.path(), &archive), 0) << last_error_text();
  // Points into the archive record, so it must not be used after free_loaded_archive below; the
  // record itself is used again for the second file.
  const FolderCoder* coder2 = &archive.streams.folders[0].coders[0];
  EXPECT_EQ(coder2->method, Method::lzma2);
  EXPECT_EQ(coder2->property_size, 1u);
  EXPECT_EQ(coder2->properties[0], 18u);
  free_loaded_archive(&archive);

  const Bytes coder = base_coder();
  TempFile plain(assemble(base_parts()));
  ASSERT_EQ(open_archive_header(plain.path(), &archive), 0) << last_error_text();
  const FolderCoder* coder1 = &archive.streams.folders[0].coders[0];
  EXPECT_EQ(coder1->method, Method::lzma);
  // Skips the flag, the three ID bytes and the property size to reach the five property bytes.
  EXPECT_EQ(memcmp(coder1->properties, coder.data() + 5, 5), 0);
  EXPECT_EQ(folder_unpack_size(&archive.streams.folders[0]), 11u);
  free_loaded_archive(&archive);
}

TEST(HeaderDatabase, SubstreamsInfoIsChecked) {
  // Some lambdas capture this by reference; they are called before the test returns, so it
  // outlives them.
  const std::vector<uint32_t> two_crcs = {1, 2};
  // Without kNumUnPackStream a folder has one substream, so a bare kEnd gives one substream for
  // two files. One substream without a CRC gets as far as the file count, while two without CRCs
  // are refused for the missing CRCs.
  expect_failures({
      {"not kSubStreamsInfo", [](ArchiveParts* p) { p->header.substreams_info[0] = kSize; },
       "invalid streams info"},
      {"kSize right after kSubStreamsInfo",
       [](ArchiveParts* p) {
         p->header.substreams_info = {kSubStreamsInfo, kSize, 0x05, kEnd};
       },
       "invalid substreams info"},
      {"kEnd right after kSubStreamsInfo",
       [](ArchiveParts* p) {
         p->header.substreams_info = {kSubStreamsInfo, kEnd};
       },
       "file and substream count mismatch"},
      {"4097 substreams",
       [](ArchiveParts* p) {
         p->header.substreams_info = cat({{kSubStreamsInfo, kNumUnPackStream}, number(4097)});
       },
       "invalid substream count"},
      {"header ends inside the substream count", nullptr, "truncated 7z header",
       [](Bytes* h) {
         const size_t at =
             2 + base_parts().header.pack_info.size() + base_parts().header.unpack_info.size();
         // Keeps kSubStreamsInfo and kNumUnPackStream, so that the next byte read is the count.
         h->resize(at + 2);
         h->push_back(0xC0);  // a three-byte NUMBER with one byte after it
         h->push_back(0x01);
       }},
      {"two substreams without kSize",
       [&](ArchiveParts* p) {
         p->header.substreams_info =
             cat({{kSubStreamsInfo, kNumUnPackStream, 0x02, kCRC, 0x01}, le32(1), le32(2), {kEnd}});
       },
       "missing substream sizes"},
      {"sizes but no kCRC",
       [](ArchiveParts* p) {
         p->header.substreams_info = {kSubStreamsInfo, kNumUnPackStream, 0x02, kSize, 0x05, kEnd};
       },
       "missing substream CRCs"},
      {"one substream, no kCRC",
       [](ArchiveParts* p) {
         p->header.substreams_info = {kSubStreamsInfo, kNumUnPackStream, 0x01, kEnd};
       },
       "file and substream count mismatch"},
      {"CRCs not all defined",
       [&](ArchiveParts* p) {
         p->header.substreams_info = substreams_info({5, 6}, two_crcs);
         // With the all-defined byte at 0, the next byte, 01, is read as the bit vector; its two
         // top bits are clear, so no CRC follows. The next two zero bytes of the old CRCs then
         // close the substreams info and the main streams info, and a third stands where
         // kFilesInfo should be.
         p->header.substreams_info[6] = 0x00;  // 08 0D 02 09 05 0A [01]
       },
       "missing files info"},
      {"substreams info not closed",
       [&](ArchiveParts* p) { p->header.substreams_info.back() = kCRC; },
       "invalid substreams info"},
      {"header ends inside the CRCs", nullptr, "truncated 7z header",
       [](Bytes* h) {
         const size_t at = 2 + base_parts().header.pack_info.size() +
                           base_parts().header.unpack_info.size() +
                           base_parts().header.substreams_info.size();
         // Takes away kEnd and two bytes of the last CRC, leaving that four-byte value half
         // present.
         h->resize(at - 3);
       }},
      {"4096 substreams pass the count check, not the file count",
       [](ArchiveParts* p) {
         Bytes info = cat({{kSubStreamsInfo, kNumUnPackStream}, number(4096), {kSize}});
         // One size fewer than substreams: the last is what remains of the folder, here 11 - 0 =
         // 11.
         info.resize(info.size() + 4095, 0x00);
         info.insert(info.end(), {kCRC, 0x01});
         info.resize(info.size() + 4 * 4096, 0x00);
         info.push_back(kEnd);
         p->header.substreams_info = info;
       },
       "file and substream count mismatch"},
  });
}

TEST(HeaderDatabase, SubstreamCrcsAreStoredInOrder) {
  const std::vector<uint32_t> crcs = {0x11223344, 0xA5A5A5A5};
  ArchiveParts parts = base_parts();
  // These CRCs are made up and do not belong to the file contents. The open still succeeds,
  // because it reads them without decoding the data.
  parts.header.substreams_info = substreams_info({5, 6}, crcs);
  TempFile file(assemble(parts));
  LoadedArchive archive{};
  ASSERT_EQ(open_archive_header(file.path(), &archive), 0) << last_error_text();
  ASSERT_EQ(archive.streams.substream_count, 2u);
  EXPECT_EQ(archive.streams.substreams[0].crc, crcs[0]);
  EXPECT_EQ(archive.streams.substreams[1].crc, crcs[1]);
  free_loaded_archive(&archive);
}

// The substreams info the writer lays out for one file, and for none.
TEST(HeaderDatabase, SingleFileAndDirectoryOnlySubstreamLayouts) {
  ArchiveSpec one;
  one.entries = {file("a.txt", text("abc"))};
  const ArchiveParts single = build_parts(one);
  // With a single file neither count nor size is written: one substream is the default and its
  // size is the folder's. The CRC is that of "abc".
  EXPECT_EQ(single.header.substreams_info,
            cat({{kSubStreamsInfo, kCRC, 0x01}, le32(0x352441C2), {kEnd}}));
  EXPECT_EQ(open_outcome(assemble(single)).result, 0);

  ArchiveSpec dirs;
  dirs.entries = {directory("x"), directory("x/y")};
  const ArchiveParts none = build_parts(dirs);
  // The count 0 has to be written out, since leaving it out would mean one substream for a folder.
  EXPECT_EQ(none.header.substreams_info, Bytes({kSubStreamsInfo, kNumUnPackStream, 0x00, kEnd}));
  // From here on, file names this TempFile and hides the builder function used above.
  TempFile file(assemble(none));
  LoadedArchive archive{};
  ASSERT_EQ(open_archive_header(file.path(), &archive), 0) << last_error_text();
  EXPECT_EQ(archive.streams.substream_count, 0u);
  free_loaded_archive(&archive);
}

TEST(HeaderDatabase, EveryFileEntryNeedsExactlyOneSubstream) {
  expect_failures({
      {"a file entry that its attribute makes a directory",
       [](ArchiveParts* p) {
         ArchiveSpec spec = base_spec();
         // The builder's own attributes are turned off so that the list below takes their place.
         spec.attributes = false;
         // 0x10 is the directory attribute and now also stands on the third entry, "b". That
         // leaves one file entry, while the streams of the base archive still describe two
         // substreams.
         spec.extra_properties = {attributes_property({0x10, 0x20, 0x10})};
         p->header.files_info = build_parts(spec).header.files_info;
       },
       "file and substream count mismatch"},
      {"a substream too few",
       [](ArchiveParts* p) { p->header.substreams_info = substreams_info({11}, {7}); },
       "file and substream count mismatch"},
      {"no substreams at all",
       [](ArchiveParts* p) { p->header.substreams_info = substreams_info({}, {}); },
       "malformed 7z header: a folder's data belongs to no entry"},
  });
}

}  // namespace

namespace {

// Any change to any header byte, CRCs made right again, and any cut of the
// header: the open succeeds or fails, and nothing is read outside the header
// (the sanitizer and valgrind runs watch that).
TEST(HeaderDatabase, EveryChangedOrCutHeaderFailsCleanly) {
  for (bool encoded : {false, true}) {
    ArchiveParts parts = base_parts();
    parts.encoded = encoded;
    const Bytes image = assemble(parts);
    uint64_t offset = 0;
    // Reads the little-endian next-header offset from bytes 12 to 19, highest byte first.
    for (int i = 7; i >= 0; --i) offset = offset << 8 | image[12 + i];
    // The offset counts from the end of the 32-byte signature header. With encoded set, the bytes
    // from here on are the encoded-header record, not the packed header before it.
    const size_t first = 32 + offset;
    size_t failures = 0;
    for (size_t at = first; at < image.size(); ++at) {
      for (uint8_t value : {0x00, 0x01, 0x05, 0x7F, 0x80, 0xC0, 0xFF}) {
        Bytes changed = image;
        // An unchanged byte would merely open the valid archive again.
        if (changed[at] == value) continue;
        changed[at] = value;
        refresh_crcs(&changed);
        const Outcome outcome = open_outcome(changed);
        ASSERT_TRUE(outcome.result == 0 || outcome.result == 1);
        failures += outcome.result;
      }
      // Keeps the bytes before at; the first round leaves an empty header behind the packed data,
      // which must fail too.
      Bytes cut(image.begin(), image.begin() + static_cast<long>(at));
      // The stored size is shortened with the file. Otherwise each cut would be refused as a
      // truncated archive before the header was parsed.
      const Bytes size = le64(at - first);
      std::copy(size.begin(), size.end(), cut.begin() + 20);
      refresh_crcs(&cut);
      EXPECT_EQ(open_outcome(cut).result, 1) << "header cut to " << at - first << " bytes";
    }
    // Shows that the changed bytes reach the parser: if every change still opened, the loop would
    // prove little.
    EXPECT_GT(failures, 0u);
  }
}

}  // namespace
