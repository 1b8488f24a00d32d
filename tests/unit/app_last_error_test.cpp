// The last-error record (prefix, cut at 255 bytes, last message wins) and the
// failure line made from it (byte-wise widening, line feed, 0 unit).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/failure_report.h"
#include "ground/last_error.h"
#include "platform/owners.h"
#include "unit/test_support.h"

namespace {

using test_support::capture_stdout;

std::string pattern(size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

struct CutCase {
  const char* label;
  std::string message;
  std::string stored;  // after the prefix
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.label; }

class SetErrorCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(SetErrorCut, StoresPrefixAndAtMost247MessageBytes) {
  set_error(GetParam().message.c_str());
  EXPECT_EQ(std::string(last_error_text()), "Tarnel: " + GetParam().stored);
  EXPECT_LE(strlen(last_error_text()), 255u);
}

INSTANTIATE_TEST_SUITE_P(
    App, SetErrorCut,
    ::testing::Values(CutCase{"empty", "", ""},
                      CutCase{"short", "missing pack info", "missing pack info"},
                      CutCase{"exactly_247", pattern(247), pattern(247)},
                      CutCase{"248_cut_by_one", pattern(248), pattern(247)},
                      CutCase{"300_bytes", pattern(300), pattern(247)},
                      // The cut is by bytes and may split a UTF-8 sequence.
                      CutCase{"cut_inside_utf8", pattern(246) + "\xC3\xA9", pattern(246) + "\xC3"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.label); });

TEST(AppSetError, LaterMessageReplacesEarlierOneCompletely) {
  set_error(pattern(300).c_str());
  set_error("second");
  EXPECT_STREQ(last_error_text(), "Tarnel: second");
}

TEST(AppSetError, CopiesTheMessageSoTheCallerMayReuseItsBuffer) {
  char message[] = "cannot allocate LZMA2 dictionary";
  set_error(message);
  memset(message, 'z', sizeof(message) - 1);
  EXPECT_STREQ(last_error_text(), "Tarnel: cannot allocate LZMA2 dictionary");
}

TEST(AppSetError, FormattedMessageIsCutAtItsOwn160ByteBuffer) {
  set_error_format("ShellOpenFileByName(%s, write) failed: 0x%llx", "fs0:\\a",
                   0x800000000000000EULL);
  EXPECT_STREQ(last_error_text(),
               "Tarnel: ShellOpenFileByName(fs0:\\a, write) failed: 0x800000000000000e");
  set_error_format("%s", pattern(300).c_str());
  EXPECT_EQ(std::string(last_error_text()), "Tarnel: " + pattern(159));
}

struct WidenCase {
  const char* label;
  std::string text;
  std::vector<CHAR16> units;  // line feed and 0 unit included
};

void PrintTo(const WidenCase& c, std::ostream* out) { *out << c.label; }

class FailureLine : public ::testing::TestWithParam<WidenCase> {};

TEST_P(FailureLine, DecodesUtf8ThenLineFeedAndZero) {
  PoolPtr<CHAR16> line(widen_failure_line(GetParam().text.c_str()));
  ASSERT_TRUE(line);
  const std::vector<CHAR16> got(line.get(), line.get() + GetParam().units.size());
  EXPECT_EQ(got, GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    App, FailureLine,
    ::testing::Values(
        // A failure with nothing recorded prints an empty line.
        WidenCase{"empty", "", {0x000A, 0x0000}},
        WidenCase{"ascii", "Tarnel: x", {'T', 'a', 'r', 'n', 'e', 'l', ':', ' ', 'x', 0x000A, 0}},
        // Once widened byte by byte, C3 A9 ("é") showed as U+00C3 U+00A9.
        WidenCase{"utf8_is_decoded", "ni\xC3\xA9", {'n', 'i', 0x00E9, 0x000A, 0}},
        WidenCase{"supplementary_as_a_pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0x000A, 0}},
        // Display only: what is not UTF-8 (a sequence cut by the record's
        // length, say) shows as U+FFFD.
        WidenCase{"malformed_is_replaced",
                  "\x80\xFF"
                  "a\xE2\x82",
                  {0xFFFD, 0xFFFD, 'a', 0xFFFD, 0x000A, 0}}),
    [](const ::testing::TestParamInfo<WidenCase>& info) { return std::string(info.param.label); });

TEST(AppFailureReport, PrintsTheRecordAsOneConsoleLine) {
  set_error("cannot open caf\xC3\xA9 \xF0\x9F\x98\x80.7z");
  const std::string out = capture_stdout([] { print_failure_report(); }, 2);
  // The host writes the UTF-16 line to standard error as the same UTF-8.
  EXPECT_EQ(out, "Tarnel: cannot open caf\xC3\xA9 \xF0\x9F\x98\x80.7z\n");
}

TEST(AppFailureReport, LongMessagePrints255CharactersAndLineFeed) {
  set_error(pattern(300).c_str());
  const std::string out = capture_stdout([] { print_failure_report(); }, 2);
  EXPECT_EQ(out, "Tarnel: " + pattern(247) + "\n");
  EXPECT_EQ(out.size(), 256u);
}

TEST(AppFailureReport, OnlyTheSecondOfTwoFailuresIsPrinted) {
  set_error("first failure");
  set_error("second failure");
  const std::string out = capture_stdout([] { print_failure_report(); }, 2);
  EXPECT_EQ(out, "Tarnel: second failure\n");
}

}  // namespace
