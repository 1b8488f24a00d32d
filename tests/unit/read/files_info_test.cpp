// The files info: the file count, the property list, and the names.
#include <gtest/gtest.h>
#include <malloc.h>
#include <valgrind/valgrind.h>

#include <cstdio>
#include <functional>
#include <string>

#include "format/archive_entry.h"
#include "format/format.h"
#include "ground/last_error.h"
#include "read/files_info.h"
#include "read/header_database.h"
#include "read/loaded_archive.h"
#include "read/names.h"
#include "unit/support/archive_builder.h"

using namespace archive_builder;

namespace {

// Three entries: a directory and two files, substreams for the two files.
ArchiveParts parts_with_properties(const std::vector<Bytes>& properties, uint64_t count = 3) {
  // The stream sections always describe the data of two files. count is written as given and may
  // disagree with both the entries and the properties, which is what several cases need.
  ArchiveSpec spec;
  spec.entries = {directory("d"), file("d/a.txt", text("first")), file("b", text("second"))};
  ArchiveParts parts = build_parts(spec);
  parts.header.files_info = files_info(count, properties);
  return parts;
}

Bytes names3() { return names_property({"d", "d/a.txt", "b"}); }
// One bit per entry, the first in the highest place, so the map is the single byte 0x80: entry 0
// has no data.
Bytes dir_first() { return empty_stream_property({true, false, false}); }

struct PropertyCase {
  const char* rule;
  std::vector<Bytes> properties;
  const char* message;
  uint64_t count = 3;
};

// A name takes at least the two bytes of its closing 0 unit, so 4097 entries cannot fit into 75
// bytes. That 75 is the length of the whole header made from these entries and names; changing
// either changes the expected text. In the last case the size byte 0x7F promises 127 bytes where
// only a few are left: a property whose content is ignored still has its size checked.
TEST(FilesInfo, EachRefusedShapeGetsItsMessage) {
  const std::vector<PropertyCase> cases = {
      {"a name list for 3 entries of 0", {names3()}, "invalid UTF-16 name stream length", 0},
      {"more entries than the header has bytes for names", {names3()},
       "malformed 7z header: 4097 entries in a header of 75 bytes", 4097},
      {"no name property", {dir_first()}, "archive has no file-name property"},
      {"empty property list", {}, "archive has no file-name property"},
      {"empty stream map one byte long",
       {property(kEmptyStream, {0x80, 0x00}), names3()},
       "invalid empty stream map"},
      {"attributes not all defined",
       {dir_first(), names3(), property(kWinAttributes, cat({{0x00, 0x00}, Bytes(12, 0)}))},
       "invalid attributes property"},
      {"attributes external",
       {dir_first(), names3(), property(kWinAttributes, cat({{0x01, 0x01}, Bytes(12, 0)}))},
       "invalid attributes property"},
      {"attributes for two entries",
       {dir_first(), names3(), attributes_property({0x10, 0x20})},
       "invalid attributes property"},
      {"property size past the header",
       {dir_first(), names3(), {kMTime, 0x7F, 0x01}},
       "truncated 7z header"},
  };
  for (const PropertyCase& one : cases) {
    const Outcome outcome =
        open_outcome(assemble(parts_with_properties(one.properties, one.count)));
    EXPECT_EQ(outcome.result, 1) << one.rule;
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

TEST(FilesInfo, TruncatedFileCountIsAnInvalidCount) {
  ArchiveParts parts = parts_with_properties({});
  parts.header.files_info = {};
  Bytes header = parts.header.join();
  header.resize(header.size() - 1);  // ends right after kFilesInfo
  // The cut bytes go in directly, because assemble takes whole sections and could not leave off
  // the last byte.
  const Outcome outcome = open_outcome(signature_archive(parts.packed_area, header));
  EXPECT_EQ(outcome.message, "truncated 7z header");
}

TEST(FilesInfo, RefusedPropertiesFailTheArchive) {
  // Mixes IDs that have a meaning elsewhere in the format with numbers that have no name here. The
  // map and the names before each one are valid, so the ID alone causes the refusal.
  const uint8_t refused[] = {kComment,       kStartPos, kHeader, kArchiveProperties,
                             kEncodedHeader, 0x1A,      0x25,    0xFF};
  for (uint8_t id : refused) {
    const Outcome outcome = open_outcome(
        assemble(parts_with_properties({dir_first(), names3(), property(id, {0x00})})));
    EXPECT_EQ(outcome.message, "unsupported FilesInfo property") << "ID " << int(id);
  }
}

// Kinds as the peers mark them: kEmptyFile among the entries without data,
// a Unix mode (0x8000 and the mode above) or a reparse point for a link.
TEST(FilesInfo, EmptyFilesAndLinksAreTold) {
  // e is made as a directory only so that the builder gives it no data. The replaced files info
  // then decides its kind.
  ArchiveSpec spec;
  spec.entries = {directory("d"), directory("e"), file("l", text("t")), file("w", text("u"))};
  ArchiveParts parts = build_parts(spec);
  // The high half, 0xA1FF, is a Unix mode: 0xA000 for a symbolic link and 0777 for the
  // permissions. Bit 0x8000 says that a mode is present.
  const uint32_t unix_link = 0xA1FF8020;
  // 0x400, the Windows reparse-point attribute, plus the archive bit 0x20. No Unix mode is given,
  // so the link has to be told from this bit.
  const uint32_t reparse_point = 0x420;
  // The kEmptyFile map has bits only for entries without data, here d and e. 0x40 sets the second
  // one, so e is an empty file and d stays a directory.
  parts.header.files_info =
      files_info(4, {empty_stream_property({true, true, false, false}),
                     property(kEmptyFile, {0x40}), names_property({"d", "e", "l", "w"}),
                     attributes_property({0x10, 0x20, unix_link, reparse_point})});
  TempFile file(assemble(parts));
  LoadedArchive archive;
  ASSERT_EQ(open_archive_header(file.path(), &archive), 0) << last_error_text();
  const ArchiveEntry* e = archive.entries;
  EXPECT_TRUE(e[0].is_directory && !e[0].has_data && !e[0].is_link);
  EXPECT_TRUE(!e[1].is_directory && !e[1].has_data && !e[1].is_link);
  EXPECT_TRUE(!e[2].is_directory && e[2].has_data && e[2].is_link);
  EXPECT_TRUE(!e[3].is_directory && e[3].has_data && e[3].is_link);
  EXPECT_EQ(e[2].size, 1u);
}

// The length of this map follows from the number of empty streams, so it can't be read before that
// number is known. One empty stream needs one byte, and a second byte is refused. The anti-item
// case has a map of the right length, with its one bit set.
TEST(FilesInfo, EmptyFileMapMustFollowAndFitTheEmptyStreams) {
  const std::vector<PropertyCase> cases = {
      {"before the empty-stream map",
       {property(kEmptyFile, {0x80}), dir_first(), names3()},
       "invalid empty file map"},
      {"two bytes for one empty stream",
       {dir_first(), property(kEmptyFile, {0x80, 0}), names3()},
       "invalid empty file map"},
      {"anti-item marker",
       {dir_first(), property(kAnti, {0x80}), names3()},
       "anti-items (deletion markers) are not supported"},
  };
  for (const PropertyCase& one : cases) {
    const Outcome outcome = open_outcome(assemble(parts_with_properties(one.properties)));
    EXPECT_EQ(outcome.message, one.message) << one.rule;
  }
}

struct OpenedEntries {
  Outcome outcome;
  std::vector<std::string> names;
  std::vector<uint32_t> directories;
};

OpenedEntries open_entries(const Bytes& image) {
  OpenedEntries out;
  TempFile file(image);
  out.outcome = run_recording([&] {
    LoadedArchive archive{};
    const int result = open_archive_header(file.path(), &archive);
    for (uint64_t i = 0; result == 0 && i < archive.entry_count; ++i) {
      // Copied into a std::string, as the archive is freed before the names are compared.
      out.names.push_back(archive.entries[i].name);
      out.directories.push_back(archive.entries[i].is_directory);
      // Confirms that the stored length and the terminating 0 agree.
      EXPECT_EQ(archive.entries[i].name_length, strlen(archive.entries[i].name));
    }
    free_loaded_archive(&archive);
    return result;
  });
  return out;
}

// Properties may come in any of these orders, and padding may have an empty body. The third list
// has no empty-stream map: there d becomes a directory through attribute 0x10 alone.
TEST(FilesInfo, TimesAndPaddingArePassedOver) {
  const std::vector<std::vector<Bytes>> lists = {
      {mtime_property(3), dir_first(), names3()},
      {dir_first(), dummy_property(0), names3(), dummy_property(7)},
      {names3(), mtime_property(3), attributes_property({0x10, 0x20, 0x20}), dummy_property(2)},
      // Their contents are never looked at (a list of modification times
      // that does not fit is passed over).
      {property(kMTime, {0xFF}), dir_first(), names3(), property(kDummy, {0x17, 0x01})},
      {property(kCTime, {0x01}), dir_first(), property(kATime, {}), names3()},
  };
  for (const std::vector<Bytes>& list : lists) {
    const OpenedEntries opened = open_entries(assemble(parts_with_properties(list)));
    EXPECT_EQ(opened.outcome.result, 0) << opened.outcome.message;
    EXPECT_EQ(opened.names, (std::vector<std::string>{"d", "d/a.txt", "b"}));
    EXPECT_EQ(opened.directories, (std::vector<uint32_t>{1, 0, 0}));
  }
}

// 0x41ED8010 has the directory bit 0x10 below a Unix directory mode; 0x81A48020 and 0x81A48000
// carry the mode of a regular file. Where the map marks entry 0, neither an attribute of 0x20 nor
// a later map of zeros takes the flag away, so the result is the same in all five cases.
TEST(FilesInfo, DirectoryFlagComesFromTheMapOrTheAttributeAndIsNeverCleared) {
  struct FlagCase {
    const char* rule;
    std::vector<Bytes> properties;
  };
  const FlagCase cases[] = {
      {"map only", {dir_first(), names3()}},
      {"attribute bit 0x10 only", {names3(), attributes_property({0x10, 0x20, 0x20})}},
      {"attribute with the high bits of a Unix mode",
       {names3(), attributes_property({0x41ED8010, 0x81A48020, 0x81A48000})}},
      {"map and attributes saying file",
       {dir_first(), names3(), attributes_property({0x20, 0x20, 0x20})}},
      {"second map only adds",
       {dir_first(), names3(), empty_stream_property({false, false, false})}},
  };
  for (const FlagCase& one : cases) {
    const OpenedEntries opened = open_entries(assemble(parts_with_properties(one.properties)));
    EXPECT_EQ(opened.outcome.result, 0) << one.rule << ": " << opened.outcome.message;
    EXPECT_EQ(opened.directories, (std::vector<uint32_t>{1, 0, 0})) << one.rule;
  }
}

TEST(FilesInfo, MapBitsRunMostSignificantFirstAcrossBytes) {
  std::vector<bool> map(10, false);
  // Entries 0 and 8 are the highest bits of the two map bytes, 0x80 and 0x80. Reading from the
  // lowest bit would mark entry 7 instead of 0.
  map[0] = map[8] = true;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("e" + std::to_string(i));
  ArchiveSpec spec;
  for (int i = 0; i < 10; ++i) {
    spec.entries.push_back(map[i] ? directory(names[i]) : file(names[i], text("x")));
  }
  const OpenedEntries opened = open_entries(build_archive(spec));
  ASSERT_EQ(opened.outcome.result, 0) << opened.outcome.message;
  EXPECT_EQ(opened.directories, (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

// Both lists hold three valid names, so only the order decides which one is kept.
TEST(FilesInfo, SecondNamePropertyReplacesTheFirst) {
  const OpenedEntries opened = open_entries(assemble(parts_with_properties(
      {names_property({"x", "y", "z"}), dir_first(), names_property({"d", "d/a.txt", "b"})})));
  ASSERT_EQ(opened.outcome.result, 0) << opened.outcome.message;
  EXPECT_EQ(opened.names, (std::vector<std::string>{"d", "d/a.txt", "b"}));
}

// ---- decode_names -----------------------------------------------------------

struct Decoded {
  // Holds the names that were stored, also after a failure, so that a test can tell how far
  // decoding went.
  Outcome outcome;
  std::vector<std::string> names;
};

// The names property body (after ID and size) decoded for count entries.
Decoded decode_body(const Bytes& body, uint64_t count) {
  Decoded out;
  // Zeroed memory, so a null name marks an entry that decode_names never filled.
  auto* entries = static_cast<ArchiveEntry*>(calloc(count, sizeof(ArchiveEntry)));
  out.outcome =
      run_recording([&] { return decode_names(body.data(), body.size(), count, entries); });
  for (uint64_t i = 0; i < count; ++i) {
    // Skipping these makes names.size() the number of names stored. An empty name isn't null and
    // does count.
    if (entries[i].name == nullptr) continue;
    out.names.emplace_back(entries[i].name, entries[i].name_length);
  }
  // Runs after failures too, when only the first entries have names.
  free_entries(entries, count);
  return out;
}

// Writes each unit low byte first, as the format stores UTF-16: 0x20AC becomes AC 20.
Bytes units(std::initializer_list<uint16_t> list) {
  Bytes out;
  for (uint16_t unit : list)
    out.insert(out.end(), {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
  return out;
}

// Holds only for a body under 128 bytes, whose size fits in one byte. Longer properties have to be
// cut from the end, as the buffer test does.
Bytes body_of(const Bytes& property_bytes) {
  // ID, one-byte size, body: the test properties are short.
  return Bytes(property_bytes.begin() + 2, property_bytes.end());
}

TEST(DecodeNames, ConvertsUtf16ToUtf8) {
  struct NameCase {
    const char* rule;
    Bytes name_units;
    std::string utf8;
  };
  // The cases sit on the edges where the UTF-8 length changes and on both sides of the surrogate
  // range. For the pair D83D DE00, the low ten bits of each unit give 0x3D and 0x200, so 0x10000 +
  // (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
  const NameCase cases[] = {
      {"ASCII", units({'a', '/', 'b'}), "a/b"},
      {"two-byte form", units({0x00E9}), "\xC3\xA9"},
      {"last two-byte code point", units({0x07FF}), "\xDF\xBF"},
      {"three-byte form", units({0x20AC}), "\xE2\x82\xAC"},
      {"last unit before the surrogates", units({0xD7FF}), "\xED\x9F\xBF"},
      {"first unit after the surrogates", units({0xE000}), "\xEE\x80\x80"},
      {"surrogate pair", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"highest pair", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
      {"empty name", {}, ""},
  };
  for (const NameCase& one : cases) {
    // The leading 0 byte says that the names are inside the property; the last two bytes are the 0
    // unit that ends the name.
    const Decoded decoded = decode_body(cat({{0x00}, one.name_units, {0x00, 0x00}}), 1);
    EXPECT_EQ(decoded.outcome.result, 0) << one.rule << ": " << decoded.outcome.message;
    // An empty name has to be stored as a name: a count of 0 here would mean that it was lost.
    ASSERT_EQ(decoded.names.size(), 1u) << one.rule;
    EXPECT_EQ(decoded.names[0], one.utf8) << one.rule;
  }
}

TEST(DecodeNames, NamesWithPairsAmongOthers) {
  // 41 bytes: the leading byte and 20 units, so the size still fits the one byte that body_of
  // removes. The pair and the two-byte character check that each following name starts at the
  // right unit.
  const Bytes body = body_of(utf16_names_property({u"dir", u"dir/\U0001F600.txt", u"caf\u00E9"}));
  const Decoded decoded = decode_body(body, 3);
  ASSERT_EQ(decoded.outcome.result, 0) << decoded.outcome.message;
  EXPECT_EQ(decoded.names,
            (std::vector<std::string>{"dir", "dir/\xF0\x9F\x98\x80.txt", "caf\xC3\xA9"}));
}

TEST(DecodeNames, MalformedPropertiesAreRefused) {
  struct BadCase {
    const char* rule;
    Bytes body;
    uint64_t count;
    const char* message;
    size_t names_kept;  // names stored before the failure
  };
  // In the messages U+FFFD, EF BF BD, stands for each lone surrogate, and only that unit is used
  // up. After D83D the x is still shown, and in D800 D800 DC00 the last two units form the valid
  // pair U+10000. A surrogate at the very end of the property is reported before the missing 0
  // unit.
  const BadCase cases[] = {
      {"empty property", {}, 1, "external name streams are not supported", 0},
      {"external names", cat({{0x01}, units({'a', 0})}), 1,
       "external name streams are not supported", 0},
      {"high surrogate as the last unit of a name", cat({{0x00}, units({'a', 0xD83D, 0})}), 1,
       "archive name holds a lone UTF-16 surrogate: a\xEF\xBF\xBD", 0},
      {"high surrogate at the end of the property", cat({{0x00}, units({'a', 0xD83D})}), 1,
       "archive name holds a lone UTF-16 surrogate: a\xEF\xBF\xBD", 0},
      {"high surrogate then a non-low unit", cat({{0x00}, units({0xD83D, 'x', 0})}), 1,
       "archive name holds a lone UTF-16 surrogate: \xEF\xBF\xBDx", 0},
      {"lone low surrogate", cat({{0x00}, units({'a', 0}), units({0xDE00, 0})}), 2,
       "archive name holds a lone UTF-16 surrogate: \xEF\xBF\xBD", 1},
      {"two high surrogates", cat({{0x00}, units({0xD800, 0xD800, 0xDC00, 0})}), 1,
       "archive name holds a lone UTF-16 surrogate: \xEF\xBF\xBD\xF0\x90\x80\x80", 0},
      {"property ends before the last name's 0 unit", cat({{0x00}, units({'a', 0, 'b'})}), 2,
       "invalid UTF-16 name property", 1},
      {"odd byte where a unit should start", cat({{0x00}, units({'a'}), {0x62}}), 1,
       "invalid UTF-16 name property", 0},
      {"fewer names than entries", cat({{0x00}, units({'a', 0})}), 2,
       "invalid UTF-16 name property", 1},
      {"bytes after the last name", cat({{0x00}, units({'a', 0, 'b', 0})}), 1,
       "invalid UTF-16 name stream length", 1},
      {"one byte after the last name", cat({{0x00}, units({'a', 0}), {0x00}}), 1,
       "invalid UTF-16 name stream length", 1},
  };
  for (const BadCase& one : cases) {
    const Decoded decoded = decode_body(one.body, one.count);
    EXPECT_EQ(decoded.outcome.result, 1) << one.rule;
    EXPECT_EQ(decoded.outcome.message, one.message) << one.rule;
    // A name is stored once it has been read to its 0 unit. Bytes left over are found only after
    // the last name, so those cases keep one name although they fail.
    EXPECT_EQ(decoded.names.size(), one.names_kept) << one.rule;
  }
}

TEST(DecodeNames, SurrogateErrorsFailTheArchive) {
  // The lone surrogate is appended as a number, because a string literal cannot name one.
  ArchiveParts parts = parts_with_properties(
      {dir_first(),
       utf16_names_property({u"d", u"d/a", u"d/\u00E9" + std::u16string(1, char16_t(0xDC00))})});
  // The name is shown with U+FFFD where the surrogate stood.
  EXPECT_EQ(open_outcome(assemble(parts)).message,
            "archive name holds a lone UTF-16 surrogate: d/\xC3\xA9\xEF\xBF\xBD");
}

// 4096 names of 60 characters: a property of about 500 KB. A buffer sized
// from the whole property for each name would need about 4 GB.
TEST(DecodeNames, BuffersAreSizedFromEachName) {
  const uint64_t count = 4096;
  std::vector<std::u16string> names;
  for (uint64_t i = 0; i < count; ++i) {
    std::u16string name(60, u'n');
    name[0] = static_cast<char16_t>(u'A' + i % 26);
    names.push_back(name);
  }
  // Each name takes 60 units and its 0 unit, 122 bytes, so the body is 1 + 4096 * 122 = 499713
  // bytes.
  const Bytes property_bytes = utf16_names_property(names);
  // The body is what follows the ID and the size.
  const uint64_t body_size = 1 + count * 61 * 2;
  // Cut from the end, as the size field of a body this long takes more than one byte. The copy has
  // exactly the body's length, so a memory checker can notice a read past it.
  const Bytes exact(property_bytes.end() - static_cast<long>(body_size), property_bytes.end());
  auto* entries = static_cast<ArchiveEntry*>(calloc(count, sizeof(ArchiveEntry)));
  ASSERT_EQ(decode_names(exact.data(), exact.size(), count, entries), 0) << last_error_text();
  size_t held = 0;
  for (uint64_t i = 0; i < count; ++i) {
    ASSERT_EQ(entries[i].name_length, 60u);
    // Asks malloc for the real size of the block, which shows a buffer that is too large even
    // though name_length is right.
    held += malloc_usable_size(entries[i].name);
  }
  free_entries(entries, count);
  // 4 MiB over 4096 names is 1024 bytes each. Even at three UTF-8 bytes per unit a name needs only
  // 181 with its 0, so the bound leaves room for malloc's rounding.
  EXPECT_LT(held, size_t{4} << 20) << "bytes held by the names";
}

}  // namespace

namespace {

// Once other threads have made malloc arenas of their own (as when every
// test runs in one process), an allocation that fails in the main arena is
// retried in theirs, inside address space they reserved long before: the
// limit no longer bites.
bool only_the_main_arena() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  // Without a report the state is unknown; answering false makes the tests skip.
  if (out == nullptr) return false;
  malloc_info(0, out);
  // The text and size of a memory stream are settled only by a flush or a close, so this comes
  // before they are read. The buffer outlives the stream and is freed below.
  fclose(out);
  // malloc_info writes one heap element per arena, numbered from 0. A heap with number 1 means
  // that a second arena exists.
  const bool one = std::string(text, size).find("<heap nr=\"1\"") == std::string::npos;
  free(text);
  return one;
}

bool address_limits_apply() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a vast range of addresses for its shadow memory, so a tight limit on
  // address space cannot be used with it.
  return false;
#endif
  return !RUNNING_ON_VALGRIND && only_the_main_arena();
}

// Only the header is read, so the child's room holds the header and not much
// more.
TEST(FilesInfo, EntryTableThatCannotBeAllocatedIsOutOfMemory) {
  // There is no names property in this header, so the expected message also shows that the table
  // is allocated before a missing one is reported. The 32768 bytes of padding give two for each of
  // the 16384 entries, which gets the count past the check against the header's length.
  if (!address_limits_apply()) GTEST_SKIP() << "address-space limits do not apply here";
  // A header long enough to hold 16384 entries' names.
  const ArchiveParts parts = parts_with_properties({property(kDummy, Bytes(32768, 0))}, 16384);
  const Bytes image = assemble(parts);
  TempFile file(image);
  // Keeps the KiB figure below free of rounding. 16384 is 16 * 1024, so it holds for any record
  // size.
  static_assert(16384 * sizeof(ArchiveEntry) % 1024 == 0);
  // As the message writes sizes: whole MiB, else KiB.
  const size_t bytes = 16384 * sizeof(ArchiveEntry);
  // Follows the record size instead of fixing a number: records of 64 bytes would read 1 MiB,
  // records of 40 bytes 640 KiB.
  const std::string table = bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                   : std::to_string(bytes >> 10) + " KiB";
  // The extra 96 KiB come to 6 bytes per record, fewer than a 64-bit name pointer alone needs, so
  // the table cannot fit.
  EXPECT_EQ(
      open_with_address_room(file.path(), image.size() + (96 << 10)),
      "Tarnel: archive of 16384 entries needs " + table + " for their records; out of memory");
}

// One name of 2M units: a 4 MB property, a 6 MB name buffer.
TEST(DecodeNames, NameBufferThatCannotBeAllocatedIsOutOfMemory) {
  if (!address_limits_apply()) GTEST_SKIP() << "address-space limits do not apply here";
  ArchiveParts parts =
      parts_with_properties({utf16_names_property({std::u16string(2 << 20, u'n')})}, 1);
  // The builder's sections describe the data of two files, but the count is now one entry. They
  // are replaced by no substreams and a folder that unpacks to 0 bytes.
  parts.header.substreams_info = substreams_info({}, {});
  parts.header.unpack_info = unpack_info(pack_lzma1({}).coder, 0);
  const Bytes image = assemble(parts);
  TempFile file(image);
  // The name has 2097152 units, at two bytes each in the header and up to three in UTF-8, hence
  // 6.0 MiB. The room covers the header and about 4 MiB more, so reading succeeds and the name
  // buffer is what fails.
  EXPECT_EQ(open_with_address_room(file.path(), image.size() + (4 << 20)),
            "Tarnel: archive of 1 entries needs up to 6.0 MiB for their names; out of memory");
}

}  // namespace
