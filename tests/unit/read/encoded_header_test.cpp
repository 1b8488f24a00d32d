// The encoded header: its streams info, each item checked in order, and the
// decoded bytes with or without their CRC.
#include <gtest/gtest.h>

#include <functional>

#include "format/format.h"
#include "read/encoded_header.h"
#include "unit/support/archive_builder.h"

using namespace archive_builder;

namespace {

// Takes a valid encoded header apart into separately editable pieces, runs the decoder over it,
// and checks either the decoded bytes or the failure message. plain_header gives the bytes a
// decode has to return; fixture compresses them and fills the Items that describe the packed
// stream; decode joins the Items, puts the packed area behind a zeroed signature header and calls
// decode_encoded_header. The failure tests change a fresh fixture between those two steps, so
// nothing carries over from one case to the next.
Bytes plain_header() {
  ArchiveSpec spec;
  spec.entries = {directory("d"), file("d/a.txt", text("first file")), file("b", text("second"))};
  return build_parts(spec).header.join();
}

// The next header item by item, so that a case changes exactly one.
struct Items {
  // The defaults are the parts that stay the same for either coder: property IDs, counts of one,
  // position 0 and the closing kEnd bytes. The empty members depend on the compressed stream, and
  // fixture fills them.
  Bytes encoded_header{kEncodedHeader};
  Bytes pack_info{kPackInfo};
  Bytes pack_position{0x00};
  Bytes pack_streams{0x01};
  Bytes size_id{kSize};
  Bytes packed_size;
  Bytes pack_end{kEnd};
  Bytes unpack_info{kUnPackInfo};
  Bytes folder{kFolder};
  Bytes folders{0x01};
  Bytes external{0x00};
  Bytes coders{0x01};
  Bytes coder;
  Bytes unpack_size_id{kCodersUnPackSize};
  Bytes unpack_size;
  Bytes crc_part;  // kCRC, all defined, the CRC; empty for none
  Bytes unpack_end{kEnd};
  Bytes streams_end{kEnd};
  Bytes trailing;

  // An empty item adds no bytes, which is how a header without a CRC or without trailing data is
  // written.
  Bytes join() const {
    return cat({encoded_header, pack_info, pack_position, pack_streams, size_id, packed_size,
                pack_end, unpack_info, folder, folders, external, coders, coder, unpack_size_id,
                unpack_size, crc_part, unpack_end, streams_end, trailing});
  }
  // The next header stops right after the given item's bytes.
  void end_after(Bytes Items::*last) {
    // Has to list the items in the same order as join. An item added to join but not here would
    // survive end_after and leave bytes behind the intended end.
    Bytes Items::*order[] = {
        &Items::encoded_header, &Items::pack_info,      &Items::pack_position, &Items::pack_streams,
        &Items::size_id,        &Items::packed_size,    &Items::pack_end,      &Items::unpack_info,
        &Items::folder,         &Items::folders,        &Items::external,      &Items::coders,
        &Items::coder,          &Items::unpack_size_id, &Items::unpack_size,   &Items::crc_part,
        &Items::unpack_end,     &Items::streams_end,    &Items::trailing};
    bool past = false;
    for (Bytes Items::*item : order) {
      // Tested before the comparison below, so the item named by last keeps its bytes and clearing
      // starts with the one after it. For unpack_end, only streams_end and trailing are emptied.
      if (past) (this->*item).clear();
      if (item == last) past = true;
    }
  }
};

// One test input: header is the expected plain text, packed_area the bytes in the file, and items
// the description that leads the decoder from one to the other. A test that replaces packed_area
// must also bring packed_size or pack_position into line, unless the mismatch is what it tests.
struct Fixture {
  Bytes header;
  Bytes packed_area;
  Items items;
};

// Sizes, coder record and CRC are all taken from the same packing, so the result decodes as it
// stands. The CRC is that of the unpacked header, not of the packed stream.
Fixture fixture(Coder coder, bool with_crc) {
  Fixture out;
  out.header = plain_header();
  const PackedStream stream = pack(coder, out.header);
  out.packed_area = stream.packed;
  out.items.packed_size = number(stream.packed.size());
  out.items.coder = stream.coder;
  out.items.unpack_size = number(out.header.size());
  // Six bytes: kCRC, the all-defined byte, then the four CRC bytes. Cases below rely on these
  // places: index 1 is the defined byte and index 2 the first byte of the CRC.
  if (with_crc) out.items.crc_part = cat({{kCRC, 0x01}, le32(crc_of(out.header))});
  return out;
}

// Runs the decoder; on failure checks that nothing is handed back.
Outcome decode(const Fixture& f, Bytes* decoded = nullptr) {
  // Built outside the lambda, like the image, so both buffers stay alive for as long as the file
  // and the decoder use them.
  const Bytes next = f.items.join();
  // The packed area follows a signature header's place in the file.
  const Bytes image = cat({Bytes(kSignatureHeaderSize, 0), f.packed_area});
  return run_recording([&] {
    // Starts at a value other than 0, so the check after a failure proves that the decoder itself
    // set the length to 0.
    uint64_t length = 99;
    ArchiveFile file;
    if (file.open_memory(image.data(), image.size(), "memory.7z") != 0) return 1;
    // The size of the packed area is passed on its own. It is the bound that pack position and
    // packed size are checked against.
    HeapPtr<uint8_t> out =
        decode_encoded_header(next.data(), next.size(), &file, f.packed_area.size(), &length);
    if (!out) {
      EXPECT_EQ(length, 0u);
      return 1;
    }
    // Filled on success only; after a failure the caller's buffer is left as it was.
    if (decoded != nullptr) decoded->assign(out.get(), out.get() + length);
    return 0;
  });
}

// Four combinations. Without a CRC the unpack info closes right after the unpack size, and the
// bytes still have to come out equal.
TEST(EncodedHeader, DecodesLzma1AndLzma2WithAndWithoutCrc) {
  for (Coder coder : {Coder::lzma1, Coder::lzma2}) {
    for (bool with_crc : {true, false}) {
      const Fixture f = fixture(coder, with_crc);
      Bytes decoded;
      const Outcome outcome = decode(f, &decoded);
      EXPECT_EQ(outcome.result, 0) << outcome.message;
      EXPECT_EQ(decoded, f.header) << "coder " << int(coder) << " crc " << with_crc;
    }
  }
}

// LZMA2 can carry chunks uncompressed, which takes another path through the decoder. Coder record,
// unpack size and CRC stay those of the compressed fixture, because both streams unpack to the
// same header; only the packed bytes and their length differ.
TEST(EncodedHeader, DecodesLzma2StoredChunks) {
  Fixture f = fixture(Coder::lzma2, true);
  const PackedStream stored = pack_lzma2_stored(f.header);
  f.packed_area = stored.packed;
  f.items.packed_size = number(stored.packed.size());
  Bytes decoded;
  EXPECT_EQ(decode(f, &decoded).result, 0);
  EXPECT_EQ(decoded, f.header);
}

TEST(EncodedHeader, PackedStreamMayStartInsideThePackedArea) {
  Fixture f = fixture(Coder::lzma1, true);
  // 37 filler bytes come first and the position names the stream behind them. decode passes the
  // enlarged area as the bound, so position plus size ends exactly at its edge. A decoder that
  // ignored the position would start on the 0xAA bytes.
  f.packed_area = cat({Bytes(37, 0xAA), f.packed_area});
  f.items.pack_position = number(37);
  Bytes decoded;
  EXPECT_EQ(decode(f, &decoded).result, 0);
  EXPECT_EQ(decoded, f.header);
}

struct ItemCase {
  const char* rule;
  std::function<void(Fixture*)> change;
  const char* message;  // "" for a failure that records nothing
};

// Each case gets its own fixture, with a CRC, so changes don't pile up. The message is compared
// whole, which also shows that the intended check failed and not an earlier or later one.
void run_cases(Coder coder, const std::vector<ItemCase>& cases) {
  for (const ItemCase& one : cases) {
    Fixture f = fixture(coder, true);
    one.change(&f);
    const Outcome outcome = decode(f);
    EXPECT_EQ(outcome.result, 1) << one.rule;
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

// Some messages come from the bytes after the changed item. With two folders, the byte after the
// first folder is kCodersUnPackSize, 0x0C, and is read as the second one's coder count, 12. Flag
// 0x33 keeps the three-byte ID but announces stream counts, so the property size 5 is read as the
// number of input streams.
TEST(EncodedHeader, EachItemOfTheStreamsInfoIsChecked) {
  // The bounds are set from the real packed length. run_cases packs the same header again, so the
  // figure counts on pack giving the same length each time.
  const uint64_t area = fixture(Coder::lzma1, true).packed_area.size();
  run_cases(
      Coder::lzma1,
      {
          {"not kEncodedHeader", [](Fixture* f) { f->items.encoded_header = {kHeader}; },
           "missing encoded header"},
          {"not kPackInfo", [](Fixture* f) { f->items.pack_info = {kUnPackInfo}; },
           "missing pack info"},
          {"pack position beyond the packed area",
           [area](Fixture* f) { f->items.pack_position = number(area + 1); },
           "malformed 7z header: a packed stream lies outside the archive"},
          {"two pack streams", [](Fixture* f) { f->items.pack_streams = {0x02}; },
           "invalid pack info"},
          {"no pack streams", [](Fixture* f) { f->items.pack_streams = {0x00}; },
           "invalid pack info"},
          {"not kSize", [](Fixture* f) { f->items.size_id = {kCRC}; },
           "missing packed stream size"},
          {"packed size one past the packed area",
           [area](Fixture* f) { f->items.packed_size = number(area + 1); },
           "malformed 7z header: a packed stream lies outside the archive"},
          {"packed size running past the area from the position",
           [area](Fixture* f) {
             // Each value fits alone: position 1 is inside the area and the size equals it.
             // Together they end at area + 1, so only a check of the sum refuses them.
             f->items.pack_position = number(1);
             f->items.packed_size = number(area);
           },
           "malformed 7z header: a packed stream lies outside the archive"},
          {"pack-stream CRC", [](Fixture* f) { f->items.pack_end = {kCRC}; }, "invalid pack info"},
          {"not kUnPackInfo", [](Fixture* f) { f->items.unpack_info = {kSubStreamsInfo}; },
           "missing unpack info"},
          {"not kFolder", [](Fixture* f) { f->items.folder = {kCodersUnPackSize}; },
           "missing folder info"},
          {"two folders", [](Fixture* f) { f->items.folders = {0x02}; },
           "malformed 7z header: a folder with 12 coders (at most 8)"},
          {"external folder", [](Fixture* f) { f->items.external = {0x01}; },
           "external folders are not supported"},
          {"two coders", [](Fixture* f) { f->items.coders = {0x02}; },
           "malformed 7z header: bad method ID"},
          {"coder flag 0x22", [](Fixture* f) { f->items.coder[0] = 0x22; }, "missing unpack size"},
          {"LZMA1 ID under flag 0x33", [](Fixture* f) { f->items.coder[0] = 0x33; },
           "malformed 7z header: a coder with 5 input streams"},
          {"LZMA1 method ID 03 01 02", [](Fixture* f) { f->items.coder[3] = 0x02; },
           "unsupported compression method ID 030102"},
          {"LZMA1 property size 4", [](Fixture* f) { f->items.coder[4] = 0x04; },
           "invalid LZMA coder properties"},
          {"next header ends inside the LZMA1 properties",
           [](Fixture* f) {
             // An LZMA1 record has ten bytes: flag, three of method ID, property size, five of
             // properties. Eight leave three property bytes.
             f->items.coder.resize(8);
             f->items.end_after(&Items::coder);
           },
           "truncated 7z header"},
          {"next header ends inside the LZMA1 method ID",
           [](Fixture* f) {
             // Keeps the flag and the first of three ID bytes. end_after is needed as well, or the
             // next items would move up and be read as the rest of the ID.
             f->items.coder.resize(2);
             f->items.end_after(&Items::coder);
           },
           "truncated 7z header"},
          {"next header ends before the coder flag",
           [](Fixture* f) { f->items.end_after(&Items::coders); }, "truncated 7z header"},
          {"not kCodersUnPackSize", [](Fixture* f) { f->items.unpack_size_id = {kFolder}; },
           "missing unpack size"},
          {"unpack size 0", [](Fixture* f) { f->items.unpack_size = number(0); },
           "invalid encoded-header size"},
          {"another property after the unpack size",
           [](Fixture* f) { f->items.crc_part = {kCodersUnPackSize}; }, "invalid unpack info"},
          {"CRC not all defined", [](Fixture* f) { f->items.crc_part[1] = 0x00; },
           "invalid unpack info"},
          {"no kEnd after the CRC", [](Fixture* f) { f->items.unpack_end = {kCRC}; },
           "invalid unpack info"},
          {"no kEnd closing the streams info",
           [](Fixture* f) { f->items.streams_end = {kFilesInfo}; }, "invalid streams info"},
          {"next header ends where the unpack info closes",
           [](Fixture* f) { f->items.end_after(&Items::crc_part); }, "truncated 7z header"},
          {"next header ends where the streams info closes",
           [](Fixture* f) { f->items.end_after(&Items::unpack_end); }, "truncated 7z header"},
          {"next header ends inside the CRC",
           [](Fixture* f) {
             // Leaves kCRC, the defined byte and two of the four CRC bytes.
             f->items.crc_part.resize(4);
             f->items.end_after(&Items::crc_part);
           },
           "truncated 7z header"},
          {"one byte after the final kEnd", [](Fixture* f) { f->items.trailing = {0x00}; },
           "trailing data after the encoded header"},
          {"CRC of other bytes", [](Fixture* f) { f->items.crc_part[2] ^= 0x01; },
           "encoded-header CRC mismatch"},
      });
}

// The LZMA2 record has four bytes: flag, a one-byte method ID, property size 1 and the dictionary
// byte. The cases change them by index.
TEST(EncodedHeader, Lzma2CoderRecordIsChecked) {
  run_cases(
      Coder::lzma2,
      {
          {"method ID 0x22", [](Fixture* f) { f->items.coder[1] = 0x22; },
           "unsupported compression method ID 22"},
          {"property size 2", [](Fixture* f) { f->items.coder[2] = 0x02; },
           "invalid LZMA2 coder properties"},
          {"dictionary byte 41", [](Fixture* f) { f->items.coder[3] = 41; },
           "invalid LZMA2 coder properties"},
          {"next header ends before the dictionary byte",
           [](Fixture* f) {
             // Drops the dictionary byte while the property size before it still promises one.
             f->items.coder.resize(3);
             f->items.end_after(&Items::coder);
           },
           "truncated 7z header"},
          {"packed size 0 passes the grammar, not the decoder",
           [](Fixture* f) { f->items.packed_size = number(0); }, "LZMA2 stream has no end marker"},
      });
}

// Dictionaries up to the format's largest (byte 40, 4 GiB - 1) decode
// through a ring no larger than the header.
TEST(EncodedHeader, LargestLzma2DictionariesDecode) {
  // By LZMA2's size rule, byte 31 declares 192 MiB and byte 37 declares 1.5 GiB. The packed data
  // is the same each time; only the declared size grows.
  for (const uint8_t dictionary : {31, 37, 40}) {
    Fixture f = fixture(Coder::lzma2, true);
    f.items.coder[3] = dictionary;
    Bytes decoded;
    // As an int the value prints as a number; a uint8_t would print as a character.
    EXPECT_EQ(decode(f, &decoded).result, 0) << int{dictionary};
    EXPECT_EQ(decoded, f.header) << int{dictionary};
  }
}

TEST(EncodedHeader, DecoderFailuresKeepTheDecoderMessage) {
  {
    Fixture f = fixture(Coder::lzma1, true);
    // Passes the bounds check, as an empty stream lies inside the area, and leaves the decoder
    // without input.
    f.items.packed_size = number(0);
    const Outcome outcome = decode(f);
    // rfind from position 0 finds the text only at the very start, so this is a prefix check. What
    // the decoder adds after it is left open.
    EXPECT_EQ(outcome.message.rfind("LZMA decode failed: unexpected end of the packed data ", 0),
              0u)
        << outcome.message;
  }
  // No size limit: a header that claims more than its stream gives (here
  // 32 MiB + 1, and 1 TiB, never allocated up front) fails in the decoder.
  for (const uint64_t claimed : {uint64_t{0x2000001}, uint64_t{1} << 40}) {
    Fixture f = fixture(Coder::lzma1, true);
    // The packed stream is whole. The decoder still owes output after the real header and runs out
    // of packed bytes.
    f.items.unpack_size = number(claimed);
    const Outcome outcome = decode(f);
    EXPECT_EQ(outcome.message.rfind("LZMA decode failed: unexpected end of the packed data ", 0),
              0u)
        << outcome.message;
  }
}

// Whichever stage notices it, a damaged compressed header is never handed back.
TEST(EncodedHeader, DamagedCompressedHeaderIsRefused) {
  for (Coder coder : {Coder::lzma1, Coder::lzma2}) {
    const size_t length = fixture(coder, true).packed_area.size();
    for (size_t at = 0; at < length; ++at) {
      // Packed anew for each position, so exactly one byte is damaged at a time.
      Fixture f = fixture(coder, true);
      f.packed_area[at] ^= 0x40;
      Bytes decoded;
      const Outcome outcome = decode(f, &decoded);
      // A flipped bit need not change the output, so success is allowed, but only with the exact
      // header bytes. The fixture carries a CRC, so other bytes have to be caught at the latest
      // there.
      if (outcome.result == 0) {
        EXPECT_EQ(decoded, f.header) << "byte " << at;  // a flip the decoder ignores
      } else {
        EXPECT_NE(outcome.message, "") << "byte " << at;
      }
    }
  }
}

}  // namespace
