// The one UTF-8 / UTF-16 pair: one table of vectors run through both
// directions, strict and replacing, and through the console's byte-at-a-time
// stream; then every scalar value through both encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "unit/support/test_support.h"

namespace {

using test_support::from_hex;

using Units = std::vector<uint16_t>;
// U+FFFD, the replacement character, kept to one letter so that the expected units in the table
// stay readable.
constexpr uint16_t R = 0xFFFD;

// One UTF-8 input with what three decoders must make of it: the strict conversion, the replacing
// one and the byte-wise stream. The last two share one expected result, so they cannot drift apart
// unnoticed.
struct Vector {
  const char* rule;
  const char* utf8;  // hex
  // Left empty in rows with a fault, where it is not compared.
  Units utf16;       // the strict result, or the units of the UTF-16 direction's input
  TextFault fault;   // strict UTF-8 -> UTF-16
  // Offset of the first byte of the bad sequence, not of the byte that breaks it: "61 e2 82"
  // faults at 1, where e2 stands. Rows without a fault hold 0 and are not checked for it.
  size_t fault_at;   // in bytes
  // The number of R entries matters. "e0 80 af" has the shape of a whole three-byte form and gives
  // one, while in "c0 80" neither byte can start or continue anything, so it gives two.
  Units replaced;    // UTF-8 -> UTF-16 with U+FFFD for each malformed piece
};

// fault none: utf8 and utf16 are the same text, and both directions must
// give one from the other.
const Vector kUtf8Vectors[] = {
    {"empty", "", {}, TextFault::none, 0, {}},
    {"ascii", "61 2f 5c 7f", {'a', '/', '\\', 0x7F}, TextFault::none, 0, {'a', '/', '\\', 0x7F}},
    {"lowest two-byte form", "c2 80", {0x80}, TextFault::none, 0, {0x80}},
    {"latin accent",
     "63 61 66 c3 a9",
     {'c', 'a', 'f', 0xE9},
     TextFault::none,
     0,
     {'c', 'a', 'f', 0xE9}},
    {"highest two-byte form", "df bf", {0x7FF}, TextFault::none, 0, {0x7FF}},
    {"greek", "ce a9 ce bc", {0x3A9, 0x3BC}, TextFault::none, 0, {0x3A9, 0x3BC}},
    {"lowest three-byte form", "e0 a0 80", {0x800}, TextFault::none, 0, {0x800}},
    {"cjk", "e6 97 a5 e6 9c ac", {0x65E5, 0x672C}, TextFault::none, 0, {0x65E5, 0x672C}},
    {"last before the surrogates", "ed 9f bf", {0xD7FF}, TextFault::none, 0, {0xD7FF}},
    {"first after the surrogates", "ee 80 80", {0xE000}, TextFault::none, 0, {0xE000}},
    {"U+FFFF", "ef bf bf", {0xFFFF}, TextFault::none, 0, {0xFFFF}},
    {"lowest four-byte form",
     "f0 90 80 80",
     {0xD800, 0xDC00},
     TextFault::none,
     0,
     {0xD800, 0xDC00}},
    {"emoji, a surrogate pair",
     "f0 9f 98 80",
     {0xD83D, 0xDE00},
     TextFault::none,
     0,
     {0xD83D, 0xDE00}},
    {"U+10FFFF", "f4 8f bf bf", {0xDBFF, 0xDFFF}, TextFault::none, 0, {0xDBFF, 0xDFFF}},
    {"mixed",
     "78 ce a9 e6 97 a5 f0 9f 98 80",
     {'x', 0x3A9, 0x65E5, 0xD83D, 0xDE00},
     TextFault::none,
     0,
     {'x', 0x3A9, 0x65E5, 0xD83D, 0xDE00}},
    // Overlong forms: C0 and C1 can lead nothing, the others are whole forms.
    {"overlong NUL", "c0 80", {}, TextFault::malformed, 0, {R, R}},
    {"overlong slash", "61 c0 af", {}, TextFault::malformed, 1, {'a', R, R}},
    {"overlong two-byte U+007F", "c1 bf", {}, TextFault::malformed, 0, {R, R}},
    {"overlong three-byte slash", "e0 80 af", {}, TextFault::malformed, 0, {R}},
    {"overlong three-byte U+07FF", "e0 9f bf", {}, TextFault::malformed, 0, {R}},
    {"overlong four-byte U+FFFF", "f0 8f bf bf", {}, TextFault::malformed, 0, {R}},
    // Surrogates have no UTF-8 form, paired or not.
    {"high surrogate", "ed a0 80", {}, TextFault::not_scalar, 0, {R}},
    {"low surrogate", "61 ed bf bf", {}, TextFault::not_scalar, 1, {'a', R}},
    {"surrogate pair as two forms", "ed a0 bd ed b8 80", {}, TextFault::not_scalar, 0, {R, R}},
    // Above U+10FFFF.
    {"U+110000", "f4 90 80 80", {}, TextFault::not_scalar, 0, {R}},
    {"F5 leads nothing", "f5 80 80 80", {}, TextFault::malformed, 0, {R, R, R, R}},
    {"five-byte lead", "f8 88 80 80 80", {}, TextFault::malformed, 0, {R, R, R, R, R}},
    {"FF", "ff", {}, TextFault::malformed, 0, {R}},
    // Continuation bytes where a lead belongs, and the reverse.
    {"stray continuation", "61 80 62", {}, TextFault::malformed, 1, {'a', R, 'b'}},
    {"sequence broken by ascii", "c3 28", {}, TextFault::malformed, 0, {R, '('}},
    {"sequence broken by a sequence", "e2 82 c3 a9", {}, TextFault::malformed, 0, {R, 0xE9}},
    {"four-byte form broken late", "f0 9f 98 28", {}, TextFault::malformed, 0, {R, '('}},
    // Truncated by the end of the text.
    {"two-byte lead at the end", "61 c3", {}, TextFault::truncated, 1, {'a', R}},
    {"three-byte form cut", "61 e2 82", {}, TextFault::truncated, 1, {'a', R}},
    {"four-byte form cut", "f0 9f 98", {}, TextFault::truncated, 0, {R}},
};

// The opposite direction, for input that has no strict UTF-8 form. There is no fault column,
// because each row must fail with the same one.
struct Utf16Vector {
  const char* rule;
  Units utf16;
  size_t fault_at;       // in units; the fault is a lone surrogate
  std::string replaced;  // hex, U+FFFD for each lone surrogate
};

// A high surrogate pairs just with a low one directly after it. In "two highs, then a low" the
// first D800 stands alone and becomes ef bf bd; the second joins DC00 to make U+10000, which is f0
// 90 80 80.
const Utf16Vector kLoneSurrogates[] = {
    {"lone high at the end", {'a', 0xD83D}, 1, "61 ef bf bd"},
    {"lone high before a non-surrogate", {0xD83D, 'x'}, 0, "ef bf bd 78"},
    {"lone low", {'a', 0xDE00, 'b'}, 1, "61 ef bf bd 62"},
    {"low before high", {0xDE00, 0xD83D}, 0, "ef bf bd ef bf bd"},
    {"two highs, then a low", {0xD800, 0xD800, 0xDC00}, 0, "ef bf bd f0 90 80 80"},
    {"highest high, lowest high", {0xDBFF, 0xD800}, 0, "ef bf bd ef bf bd"},
};

std::string bytes_of(const char* hex) {
  const auto bytes = from_hex(hex);
  return std::string(bytes.begin(), bytes.end());
}

// Measures, then converts into exactly that room: the conversions' contract.
Converted to_utf16(const std::string& text, TextMode mode, Units* ret) {
  // With a null output the call just measures, and its length leaves out the closing zero unit.
  const Converted measured = utf8_to_utf16(text.data(), text.size(), nullptr, mode);
  // One unit more than measured, for the closing zero. The filler 0xBEEF shows afterwards whether
  // the last unit was really written.
  ret->assign(measured.length + 1, 0xBEEF);
  const Converted written = utf8_to_utf16(text.data(), text.size(), ret->data(), mode);
  EXPECT_EQ(written.length, measured.length);
  EXPECT_EQ(written.fault, measured.fault);
  if (written.fault == TextFault::none) {
    // Success must have replaced the filler with the terminator, which is then removed so that
    // callers compare the text alone.
    EXPECT_EQ(ret->back(), 0);
    ret->pop_back();
  } else {
    // Holds two rules at once: the vector has one unit only if the measured length was 0 on a
    // fault, and the filler survives only if the second call stored nothing.
    EXPECT_EQ(*ret, Units{0xBEEF}) << "nothing written";
    ret->clear();
  }
  return written;
}

// Mirrors to_utf16 with '#' as the filler. Both check the measuring call against the writing call,
// so each test that uses them covers that agreement too.
Converted to_utf8(const Units& units, TextMode mode, std::string* ret) {
  const Converted measured = utf16_to_utf8(units.data(), units.size(), nullptr, mode);
  ret->assign(measured.length + 1, '#');
  const Converted written = utf16_to_utf8(units.data(), units.size(), ret->data(), mode);
  EXPECT_EQ(written.length, measured.length);
  EXPECT_EQ(written.fault, measured.fault);
  if (written.fault == TextFault::none) {
    EXPECT_EQ(ret->back(), '\0');
    ret->pop_back();
  } else {
    EXPECT_EQ(*ret, "#") << "nothing written";
    ret->clear();
  }
  return written;
}

// The console's decoder, fed a byte at a time.
Units streamed(const std::string& text) {
  Utf8Stream stream;
  Units out;
  // Appends one code point as one or two units. utf16_encode fills the array and returns the count
  // while the arguments are evaluated, so the units are in place before insert copies them.
  auto put = [&out](uint32_t code_point) {
    uint16_t units[2];
    out.insert(out.end(), units, units + utf16_encode(code_point, units));
  };
  for (char byte : text) {
    // Room for two, because one byte can both end a broken sequence and be a character itself:
    // after c3, the byte 28 yields U+FFFD and '('.
    uint32_t code_points[2];
    const int count = stream.feed(static_cast<uint8_t>(byte), code_points);
    for (int i = 0; i < count; ++i) put(code_points[i]);
  }
  uint32_t last;
  // A sequence still open at the end of the text shows up only here. For "61 c3" the loop gives
  // 'a', and this call gives the U+FFFD.
  if (stream.finish(&last) != 0) put(last);
  return out;
}

TEST(GroundText, Utf8VectorsStrictReplacedAndStreamed) {
  for (const Vector& v : kUtf8Vectors) {
    SCOPED_TRACE(v.rule);
    const std::string text = bytes_of(v.utf8);
    Units units;
    const Converted strict = to_utf16(text, TextMode::strict, &units);
    EXPECT_EQ(strict.fault, v.fault);
    if (v.fault != TextFault::none) {
      EXPECT_EQ(strict.fault_at, v.fault_at);
    } else {
      EXPECT_EQ(units, v.utf16);
      EXPECT_EQ(strict.length, v.utf16.size());
      // The way back gives the same bytes.
      std::string back;
      EXPECT_EQ(to_utf8(v.utf16, TextMode::strict, &back).fault, TextFault::none);
      EXPECT_EQ(back, text);
    }
    Units replaced;
    // Replacing must report no fault even for rows that fail strictly.
    EXPECT_EQ(to_utf16(text, TextMode::replace, &replaced).fault, TextFault::none);
    EXPECT_EQ(replaced, v.replaced);
    EXPECT_EQ(streamed(text), v.replaced);
  }
}

TEST(GroundText, LoneSurrogatesAreRefusedOrReplaced) {
  for (const Utf16Vector& v : kLoneSurrogates) {
    SCOPED_TRACE(v.rule);
    std::string text;
    // The strict call comes first and must leave its output untouched, which to_utf8 checks; the
    // replacing call then gets a string of its own.
    const Converted strict = to_utf8(v.utf16, TextMode::strict, &text);
    EXPECT_EQ(strict.fault, TextFault::lone_surrogate);
    EXPECT_EQ(strict.fault_at, v.fault_at);
    std::string replaced;
    EXPECT_EQ(to_utf8(v.utf16, TextMode::replace, &replaced).fault, TextFault::none);
    EXPECT_EQ(replaced, bytes_of(v.replaced.c_str()));
  }
}

TEST(GroundText, DecodeReportsTheMalformedPiecesLength) {
  struct Case {
    const char* utf8;
    // May be smaller than the number of bytes in the row, to show that the decoder goes by this
    // limit and not by what lies behind it.
    size_t available;
    // On a fault, length is how far a caller skips before decoding again. "e2 82 41" gives 2, so
    // 41 is left to be read as 'A'. The code point is compared only without a fault.
    Decoded expected;
  };
  const Case cases[] = {
      {"f0 9f 98 80 41", 5, {0x1F600, 4, TextFault::none}},
      {"f0 9f 98 80", 3, {0, 3, TextFault::truncated}},  // the rest lies past available
      {"e2 82 41", 3, {0, 2, TextFault::malformed}},
      {"ed a0 80", 3, {0, 3, TextFault::not_scalar}},
      {"c0 af", 2, {0, 1, TextFault::malformed}},
  };
  for (const Case& c : cases) {
    const auto bytes = from_hex(c.utf8);
    const Decoded got = utf8_decode(bytes.data(), c.available);
    EXPECT_EQ(got.fault, c.expected.fault) << c.utf8;
    EXPECT_EQ(got.length, c.expected.length) << c.utf8;
    if (c.expected.fault == TextFault::none) EXPECT_EQ(got.code_point, c.expected.code_point);
  }
  const uint16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(utf16_decode(pair, 1).fault, TextFault::lone_surrogate);  // the low one is not there
  // The pair works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(utf16_decode(pair, 2).code_point, 0x1F600u);
}

// Every scalar value: the two encodings and their decoders agree, both ways.
TEST(GroundText, EveryScalarValueRoundTripsThroughBothForms) {
  for (uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // Surrogates are not scalar values and have no valid encoding in either form, so the round
    // trip cannot hold for them.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    uint8_t bytes[4];
    const size_t length = utf8_encode(code_point, bytes);
    const size_t expected = code_point < 0x80      ? 1
                            : code_point < 0x800   ? 2
                            : code_point < 0x10000 ? 3
                                                   : 4;
    // Fatal checks throughout this loop: a broken encoder would otherwise report failures for over
    // a million values.
    ASSERT_EQ(length, expected) << code_point;
    const Decoded from_utf8 = utf8_decode(bytes, length);
    ASSERT_EQ(from_utf8.fault, TextFault::none) << code_point;
    ASSERT_EQ(from_utf8.code_point, code_point);
    ASSERT_EQ(from_utf8.length, length);
    uint16_t units[2];
    const size_t count = utf16_encode(code_point, units);
    const Decoded from_utf16 = utf16_decode(units, count);
    ASSERT_EQ(from_utf16.fault, TextFault::none) << code_point;
    ASSERT_EQ(from_utf16.code_point, code_point);
    ASSERT_EQ(from_utf16.length, count);
  }
}

TEST(GroundText, Utf16LengthCountsUpToTheZeroUnit) {
  const uint16_t text[] = {'a', 0xD83D, 0xDE00, 0, 'b'};
  // Counts units, not characters: 'a' is one and the surrogate pair two. The 'b' behind the zero
  // is not reached.
  EXPECT_EQ(utf16_length(text), 3u);
  EXPECT_EQ(utf16_length(text + 3), 0u);
}

}  // namespace
