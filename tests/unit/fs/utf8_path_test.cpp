// UTF-8 paths to firmware UTF-16: every well-formed sequence converts, every
// ill-formed one (overlong, surrogate, above U+10FFFF, cut off) is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/utf8_path.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

using test_support::from_hex;
using test_support::last_message;

// Turns a hex column of the tables into a string whose c_str() ends in a 0 byte. The converter
// gets no length, so a 00 inside a case would end the path early; no case here has one.
std::string bytes_of(const char* hex) {
  const auto bytes = from_hex(hex);
  return std::string(bytes.begin(), bytes.end());
}

// Units are counted in UTF-16: a code point above U+FFFF takes two. For f0 9f 98 80, U+1F600 less
// 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten 0x200 give 0xDE00.
struct ConvertCase {
  const char* utf8;           // hex
  std::vector<CHAR16> units;  // without the final 0 unit
};

// GoogleTest finds this by argument type, so a failing case is named by its hex.
void PrintTo(const ConvertCase& c, std::ostream* out) { *out << '"' << c.utf8 << '"'; }

class Utf8Converts : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Utf8Converts, ToTheseUnitsAndAZeroUnit) {
  const std::string path = bytes_of(GetParam().utf8);
  PoolPtr<CHAR16> units = utf8_path_to_utf16(path.c_str());
  ASSERT_TRUE(units) << last_message();
  std::vector<CHAR16> expected = GetParam().units;
  expected.push_back(0);
  // The result carries no length, so the count comes from the expected units. Comparing the final
  // 0 too makes a result with extra units fail.
  const std::vector<CHAR16> got(units.get(), units.get() + expected.size());
  EXPECT_EQ(got, expected);
}

// The cases sit on the edges where the sequence length changes (7f to c2 80, df bf to e0 a0 80, ef
// bf bf to f0 90 80 80) and on both sides of the surrogate gap, U+D7FF and U+E000. The
// noncharacters U+FFFE and U+FFFF must convert as well.
INSTANTIATE_TEST_SUITE_P(
    Fs, Utf8Converts,
    ::testing::Values(ConvertCase{"", {}}, ConvertCase{"41", {0x0041}}, ConvertCase{"7f", {0x007F}},
                      ConvertCase{"c2 80", {0x0080}}, ConvertCase{"c3 a9", {0x00E9}},
                      ConvertCase{"df bf", {0x07FF}}, ConvertCase{"e0 a0 80", {0x0800}},
                      ConvertCase{"ed 9f bf", {0xD7FF}}, ConvertCase{"ee 80 80", {0xE000}},
                      ConvertCase{"ef bf be", {0xFFFE}}, ConvertCase{"ef bf bf", {0xFFFF}},
                      ConvertCase{"f0 90 80 80", {0xD800, 0xDC00}},
                      ConvertCase{"f0 9f 98 80", {0xD83D, 0xDE00}},
                      ConvertCase{"f4 8f bf bf", {0xDBFF, 0xDFFF}},
                      // A whole path: separators and a volume pass as they are.
                      ConvertCase{"66 73 30 3a 5c 63 61 66 c3 a9 2f f0 9f 98 80 2e 37 7a",
                                  {'f', 's', '0', ':', '\\', 'c', 'a', 'f', 0x00E9, '/', 0xD83D,
                                   0xDE00, '.', '7', 'z'}}));

struct RefuseCase {
  const char* utf8;  // hex
};

void PrintTo(const RefuseCase& c, std::ostream* out) { *out << '"' << c.utf8 << '"'; }

class Utf8Refused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(Utf8Refused, WithInvalidUtf8ArchivePath) {
  const std::string path = bytes_of(GetParam().utf8);
  // A known message goes in first, so one left by an earlier case cannot satisfy the check below.
  set_error("before");
  EXPECT_FALSE(utf8_path_to_utf16(path.c_str()));
  EXPECT_EQ(last_message(), "invalid UTF-8 archive path");
}

// Refused values lie just past the accepted ones: e0 9f bf would give U+07FF in three bytes, ed a0
// 80 is U+D800, and f4 90 80 80 is U+110000.
INSTANTIATE_TEST_SUITE_P(
    Fs, Utf8Refused,
    ::testing::Values(
        // Overlong forms.
        RefuseCase{"c0 80"}, RefuseCase{"c1 bf"}, RefuseCase{"e0 80 80"}, RefuseCase{"e0 9f bf"},
        RefuseCase{"f0 80 80 80"}, RefuseCase{"f0 8f bf bf"},
        // Surrogates and code points above U+10FFFF.
        RefuseCase{"ed a0 80"}, RefuseCase{"ed bf bf"}, RefuseCase{"f4 90 80 80"},
        RefuseCase{"f5 80 80 80"}, RefuseCase{"f7 bf bf bf"}, RefuseCase{"f8 88 80 80 80"},
        RefuseCase{"fe"}, RefuseCase{"ff"},
        // A continuation byte where a lead is needed, or the reverse.
        RefuseCase{"80"}, RefuseCase{"bf"}, RefuseCase{"41 80 42"}, RefuseCase{"c3 41"},
        RefuseCase{"e2 28 a1"}, RefuseCase{"e2 82 28"}, RefuseCase{"f0 9f 28 80"},
        RefuseCase{"f0 9f 98 28"}, RefuseCase{"c3 c3 a9"},
        // Cut off by the end of the string.
        RefuseCase{"c3"}, RefuseCase{"e2 82"}, RefuseCase{"61 62 e2 82"}, RefuseCase{"f0 9f 98"},
        RefuseCase{"f4"}));

}  // namespace
