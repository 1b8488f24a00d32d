// The header bytes of new archives, checked against hand-written sequences.
#include "create/header_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "create/names_property.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks write_header and write_names_property byte for byte against sequences written by hand.
// The fixture's fill() puts entries, sizes and CRCs into the shared set, header_for() serialises
// that set, and the expected bytes are joined from streams_prefix, utf16z and literals. Both sides
// are compared as hex text. The names tests use their own sets and also check the error text left
// by a refused name.
struct EntrySpec {
  const char* name;
  std::string content;  // ignored for a directory
  bool directory;
};

// These five bytes also stand as literals in streams_prefix, after the length 0x05, so the two
// must change together.
const uint8_t kProps[5] = {0x5D, 0x00, 0x10, 0x00, 0x00};

// A set as the encoder's read leaves it: entries in order, CRCs filled in.
class HeaderWriterTest : public ::testing::Test {
 protected:
  // Entries without data keep the CRC that add_entry left and add nothing to data_size. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void fill(std::initializer_list<EntrySpec> specs) {
    for (const EntrySpec& spec : specs) {
      const uint64_t size = spec.directory ? 0 : spec.content.size();
      ASSERT_EQ(add_entry(&set, spec.name, size, spec.directory ? 1 : 0), 0);
      if (size == 0) continue;
      set.data_size += size;
      set.entries[set.entry_count - 1].crc = crc32_compute(spec.content.data(), size);
    }
  }

  // The bytes are copied out before the ScopedRecord frees the buffer. EXPECT is used because
  // ASSERT cannot appear in a function that returns a value.
  Bytes header_for(uint64_t packed_size) {
    ScopedRecord<ByteBuffer, free_byte_buffer> header;
    EXPECT_EQ(write_header(header.get(), &set, packed_size, lzma1_coder(kProps)), 0);
    return Bytes(header->data, header->data + header->size);
  }

  InputSet set;
};

// Hex text, so that a failure shows where the bytes part.
std::string hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    out += ' ';
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Works for ASCII only, since each character simply gets a zero high byte. The two-byte terminator
// is included, so "a.txt" gives 12 bytes.
Bytes utf16z(const char* ascii) {
  Bytes out;
  for (const char* c = ascii; *c != '\0'; ++c) {
    out.push_back(static_cast<uint8_t>(*c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Rows 1 to 20 for a packed size below 0x80 and kProps.
Bytes streams_prefix(uint8_t packed_size, Bytes unpack_size) {
  return cat({{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, packed_size, 0x00, 0x07, 0x0B, 0x01, 0x00,
               0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D,        0x00, 0x10, 0x00, 0x00, 0x0C},
              unpack_size,
              {0x00}});
}

// With one file the folder's size is the file's size, so neither a stream count nor a size is
// written. The CRC of "abc", 0x352441C2, is stored low byte first. The names length 0x0D is 12
// bytes of text plus the byte before it.
TEST_F(HeaderWriterTest, SingleFileHasNoStreamCountNoSizesAndNoDirectoryMap) {
  fill({{"a.txt", "abc", false}});
  const Bytes expected = cat({streams_prefix(0x0F, {0x03}),
                              {0x08, 0x0A, 0x01, 0xC2, 0x41, 0x24, 0x35, 0x00, 0x00},
                              {0x05, 0x01, 0x11, 0x0D, 0x00},
                              utf16z("a.txt"),
                              {0x15, 0x06, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}});
  EXPECT_EQ(hex(header_for(0x0F)), hex(expected));
}

TEST_F(HeaderWriterTest, DirectoryWithTwoFilesListsAllButLastSizeAndAnEmptyFileCrc) {
  // The empty file counts as a stream with a zero CRC; only the directory gets a bit in the 0x0E
  // map, the top one (0x80) for entry 0. Of the two sizes just the first, 3, is written, since the
  // last follows from the folder's total. The names take 6 + 11 + 11 = 28 units, so their length
  // is 56 + 1 = 0x39.
  fill({{"docs/", "", true}, {"docs/a.txt", "abc", false}, {"docs/e.txt", "", false}});
  const Bytes expected =
      cat({streams_prefix(0x0F, {0x03}),
           {0x08, 0x0D, 0x02, 0x09, 0x03, 0x0A, 0x01, 0xC2, 0x41, 0x24, 0x35, 0, 0, 0, 0, 0x00},
           {0x00},
           {0x05, 0x03, 0x0E, 0x01, 0x80},
           {0x11, 0x39, 0x00},
           utf16z("docs/"),
           utf16z("docs/a.txt"),
           utf16z("docs/e.txt"),
           {0x15, 0x0E, 0x01, 0x00, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0, 0},
           {0x00, 0x00}});
  EXPECT_EQ(hex(header_for(0x0F)), hex(expected));
}

TEST_F(HeaderWriterTest, OnlyDirectoriesStillWriteTheFolderAndZeroSubstreams) {
  // No file has data, yet the folder stays with unpack size 0, and the stream count is written as
  // an explicit 0. Both map bits are set, giving 0xC0.
  fill({{"d/", "", true}, {"d/s/", "", true}});
  const Bytes expected = cat({streams_prefix(0x05, {0x00}),
                              {0x08, 0x0D, 0x00, 0x00, 0x00},
                              {0x05, 0x02, 0x0E, 0x01, 0xC0, 0x11, 0x11, 0x00},
                              utf16z("d/"),
                              utf16z("d/s/"),
                              {0x15, 0x0A, 0x01, 0x00, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0x00, 0x00}});
  EXPECT_EQ(hex(header_for(0x05)), hex(expected));
}

TEST_F(HeaderWriterTest, NoEntriesWritesNoDirectoryMapAndEmptyProperties) {
  // fill() is not called, so the set is empty. Names and attributes are still written, holding
  // just their leading bytes.
  const Bytes expected = cat({streams_prefix(0x05, {0x00}),
                              {0x08, 0x0D, 0x00, 0x00, 0x00},
                              {0x05, 0x00, 0x11, 0x01, 0x00, 0x15, 0x02, 0x01, 0x00, 0x00, 0x00}});
  EXPECT_EQ(hex(header_for(0x05)), hex(expected));
}

TEST_F(HeaderWriterTest, LargeSizesAreNumbersAndDirectoryBitsSpanBytes) {
  // Entry 8 is a directory: its bit is the top bit of the second map byte.
  const std::string big(0x4000, 'x');
  fill({{"r/", "", true},
        {"r/1", big, false},
        {"r/2", "", false},
        {"r/3", "z", false},
        {"r/4", "", false},
        {"r/5", "", false},
        {"r/6", "", false},
        {"r/7", "", false},
        {"r/8/", "", true}});
  // 0x4000 is the first value too large for the two-byte number form, which ends at 0x3FFF, so it
  // becomes C0 00 40. That is also why streams_prefix, with its one-byte packed size, cannot be
  // used here.
  const Bytes header = header_for(0x4000);
  const Bytes pack_size = {0x09, 0xC0, 0x00, 0x40, 0x00};
  EXPECT_EQ(Bytes(header.begin() + 5, header.begin() + 10), pack_size);
  // Seven files give six sizes: 0x4000, 0, 1, 0, 0, 0. The size of r/7 is left to be derived. The
  // pattern stops before the CRC values.
  const Bytes substreams = {0x08, 0x0D, 0x07, 0x09, 0xC0, 0x00, 0x40,
                            0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x01};
  EXPECT_NE(std::search(header.begin(), header.end(), substreams.begin(), substreams.end()),
            header.end());
  const Bytes files_info = {0x05, 0x09, 0x0E, 0x02, 0x80, 0x80, 0x11};
  EXPECT_NE(std::search(header.begin(), header.end(), files_info.begin(), files_info.end()),
            header.end());
}

struct NameCase {
  const char* rule;
  const char* name;
  Bytes units;          // the name's UTF-16LE units, without the terminator
  const char* message;  // null when the name is written
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase; otherwise a failure shows the parameter as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.rule; }

class NamesPropertyTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesPropertyTest, ConvertsOrRefusesTheName) {
  const NameCase& c = GetParam();
  InputSet set;
  ASSERT_EQ(add_entry(&set, c.name, 0, 0), 0);
  ScopedRecord<ByteBuffer, free_byte_buffer> header;
  // Replaces any message from an earlier test, so a refusal that sets no message cannot pass by
  // accident.
  set_error("none");
  const int result = write_names_property(header.get(), &set);
  if (c.message != nullptr) {
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(last_error_text(), (std::string("Tarnel: ") + c.message).c_str());
    return;
  }
  ASSERT_EQ(result, 0);
  // The length counts the leading zero byte and the two-byte terminator besides the units: "ab"
  // gives 4 + 3 = 7. It is written as one byte, so the cases must stay short.
  const Bytes expected =
      cat({{0x11, static_cast<uint8_t>(c.units.size() + 3), 0x00}, c.units, {0x00, 0x00}});
  EXPECT_EQ(hex(Bytes(header->data, header->data + header->size)), hex(expected));
}

// Malformed byte sequences and well-formed ones with a forbidden value give different messages: ED
// A0 80 spells U+D800 and F4 90 80 80 spells 0x110000, so both count as invalid Unicode. The
// overlong slash literal is split because the b would otherwise be read as part of the hex escape.
// Each rule becomes a test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, NamesPropertyTest,
    ::testing::Values(
        NameCase{"ascii", "ab", {0x61, 0, 0x62, 0}, nullptr},
        NameCase{"two_byte", "\xC3\xA9", {0xE9, 0x00}, nullptr},
        NameCase{"three_byte", "\xE2\x82\xAC", {0xAC, 0x20}, nullptr},
        NameCase{"above_ffff_is_a_surrogate_pair",
                 "\xF0\x9F\x98\x80",
                 {0x3D, 0xD8, 0x00, 0xDE},
                 nullptr},
        NameCase{"ffff_passes", "\xEF\xBF\xBF", {0xFF, 0xFF}, nullptr},
        NameCase{"encoded_surrogate", "\xED\xA0\x80", {}, "invalid Unicode archive name"},
        NameCase{"above_10ffff", "\xF4\x90\x80\x80", {}, "invalid Unicode archive name"},
        NameCase{"lone_continuation_lead", "\x80", {}, "invalid UTF-8 archive name"},
        NameCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", {}, "invalid UTF-8 archive name"},
        NameCase{"bad_continuation", "\xC3\x41", {}, "invalid UTF-8 archive name"},
        NameCase{"cut_off_sequence", "a\xE2\x82", {}, "truncated UTF-8 archive name"},
        // Overlong forms were once written as the character they spell out.
        NameCase{"overlong_slash",
                 "a\xC0\xAF"
                 "b",
                 {},
                 "invalid UTF-8 archive name"},
        NameCase{"overlong_three_byte_dot", "\xE0\x80\xAE", {}, "invalid UTF-8 archive name"},
        NameCase{"overlong_four_byte", "\xF0\x8F\xBF\xBF", {}, "invalid UTF-8 archive name"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.rule); });

TEST(HeaderWriterNames, EmptyNameContributesOnlyItsTerminator) {
  InputSet set;
  ASSERT_EQ(add_entry(&set, "", 0, 0), 0);
  ScopedRecord<ByteBuffer, free_byte_buffer> header;
  ASSERT_EQ(write_names_property(header.get(), &set), 0);
  // The length 3 is the leading zero byte plus the two-byte terminator.
  EXPECT_EQ(Bytes(header->data, header->data + header->size),
            (Bytes{0x11, 0x03, 0x00, 0x00, 0x00}));
}

TEST(HeaderWriterNames, FailingNameStopsTheWholeHeader) {
  InputSet set;
  ASSERT_EQ(add_entry(&set, "ok", 0, 0), 0);
  // The bad name, U+DFFF, comes second, so the check must reach past the first entry and its
  // message must survive write_header.
  ASSERT_EQ(add_entry(&set, "\xED\xBF\xBF", 0, 0), 0);
  ScopedRecord<ByteBuffer, free_byte_buffer> header;
  EXPECT_EQ(write_header(header.get(), &set, 5, lzma1_coder(kProps)), 1);
  EXPECT_STREQ(last_error_text(), "Tarnel: invalid Unicode archive name");
}

}  // namespace
