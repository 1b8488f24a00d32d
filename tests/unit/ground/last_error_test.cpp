// The last-error record (prefix, the whole message however long, last
// message wins) and the failure line made from it (byte-wise widening, line
// feed, 0 unit).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/failure_report.h"
#include "ground/diagnostic_line.h"
#include "ground/last_error.h"
#include "ground/status_words.h"
#include "platform/owners.h"
#include "unit/support/test_support.h"

namespace {

using test_support::capture_stdout;

std::string pattern(size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

class SetErrorWhole : public ::testing::TestWithParam<size_t> {};

// Around the size the record holds without memory of its own, and far past it.
TEST_P(SetErrorWhole, StoresPrefixAndTheWholeMessage) {
  const std::string message = pattern(GetParam());
  set_error(message.c_str());
  EXPECT_EQ(std::string(last_error_text()), "Tarnel: " + message);
  EXPECT_EQ(fail_format("%s", message.c_str()), 1);
  EXPECT_EQ(std::string(last_error_text()), "Tarnel: " + message);
}

INSTANTIATE_TEST_SUITE_P(App, SetErrorWhole,
                         ::testing::Values(0, 17, 247, 248, 255, 256, 300, 4000));

TEST(AppSetError, ControlCharactersShowEscapedAndUncut) {
  const std::string name = pattern(250) + "\n" + pattern(10);
  set_error(name.c_str());
  EXPECT_EQ(std::string(last_error_text()), "Tarnel: " + pattern(250) + "\\x0A" + pattern(10));
}

// A status message keeps a long path and its status (the host's words for
// it), and a message kept across a failing undo comes back whole.
TEST(AppSetError, StatusMessageWithA400CharacterPathIsWhole) {
  const std::string path = "fs0:\\" + pattern(400);
  EXPECT_EQ(fail_status(EFI_VOLUME_FULL, "cannot write %s", path.c_str()), 1);
  const std::string expected =
      "Tarnel: cannot write " + path + ": No space left on device";
  EXPECT_EQ(std::string(last_error_text()), expected);
  {
    KeptError kept;
    set_error("cannot remove the temporary file");
  }
  EXPECT_EQ(std::string(last_error_text()), expected);
}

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

TEST(AppSetError, FormattedMessageIsRecordedAsFormatted) {
  set_error_format("ShellOpenFileByName(%s, write) failed: 0x%llx", "fs0:\\a",
                   0x800000000000000EULL);
  EXPECT_STREQ(last_error_text(),
               "Tarnel: ShellOpenFileByName(fs0:\\a, write) failed: 0x800000000000000e");
}

struct WidenCase {
  const char* label;
  std::string text;
  std::vector<CHAR16> units;  // line feed and 0 unit included
};

void PrintTo(const WidenCase& c, std::ostream* out) { *out << c.label; }

class FailureLine : public ::testing::TestWithParam<WidenCase> {};

TEST_P(FailureLine, DecodesUtf8ThenLineFeedAndZero) {
  PoolPtr<CHAR16> line = widen_diagnostic_line(GetParam().text.c_str());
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

TEST(AppFailureReport, LongMessagePrintsWholeAndLineFeed) {
  set_error(pattern(3000).c_str());
  const std::string out = capture_stdout([] { print_failure_report(); }, 2);
  EXPECT_EQ(out, "Tarnel: " + pattern(3000) + "\n");
}

TEST(AppFailureReport, OnlyTheSecondOfTwoFailuresIsPrinted) {
  set_error("first failure");
  set_error("second failure");
  const std::string out = capture_stdout([] { print_failure_report(); }, 2);
  EXPECT_EQ(out, "Tarnel: second failure\n");
}

}  // namespace
