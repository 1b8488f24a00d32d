// The firmware's command lines, run on the host: the words a typed line or
// a boot entry's optional data gives, and which optional data is text.
#include "platform/uefi/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> split(const std::u16string& line) {
  std::vector<uint16_t> storage(word_storage_units(line.size()), 0xAAAA);
  std::vector<uint16_t*> words(word_slots(line.size()), nullptr);
  const size_t count = split_words(reinterpret_cast<const uint16_t*>(line.data()), line.size(),
                                   storage.data(), words.data());
  std::vector<std::u16string> result;
  for (size_t i = 0; i < count; ++i) result.emplace_back(reinterpret_cast<char16_t*>(words[i]));
  return result;
}

struct Split {
  std::u16string line;
  std::vector<std::u16string> words;
};

TEST(CommandLine, SplitsAsTheShellDoes) {
  const Split cases[] = {
      {u"x \\payload.7z \\out", {u"x", u"\\payload.7z", u"\\out"}},
      {u"  l\t\ta.7z  ", {u"l", u"a.7z"}},
      {u"", {}},
      {u" \t ", {}},
      {u"x \"my payload.7z\" out", {u"x", u"my payload.7z", u"out"}},
      {u"a b\"c d\"e", {u"a", u"bc de"}},
      {u"a \"\" b", {u"a", u"", u"b"}},
      {u"a \"unclosed b", {u"a", u"unclosed b"}},
      {u"x a^\"b c", {u"x", u"a\"b", u"c"}},
      {u"x a^ b", {u"x", u"a b"}},
      {u"x a^^b", {u"x", u"a^b"}},
      {u"x a^", {u"x", u"a^"}},
      {u"l fs1:\\\u00e9t\u00e9.7z", {u"l", u"fs1:\\\u00e9t\u00e9.7z"}},
      // Worst cases for the room split_words asks for.
      {u"a b c d e", {u"a", u"b", u"c", u"d", u"e"}},
      {u"\"\" \"\" \"\"", {u"", u"", u""}},
      {u"a", {u"a"}},
  };
  for (const Split& item : cases) {
    EXPECT_EQ(split(item.line), item.words) << std::string(item.line.begin(), item.line.end());
  }
}

std::vector<uint8_t> ucs2(const std::u16string& text, bool terminator) {
  std::vector<uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

size_t text_units(const std::vector<uint8_t>& data) {
  return load_options_text(data.data(), data.size());
}

TEST(CommandLine, LoadOptionsAreTextOnlyWhenTheyReadAsACommandLine) {
  EXPECT_EQ(text_units(ucs2(u"x \\payload.7z \\out", false)), 18u);
  // efibootmgr and the Shell may end it with a 0 unit, and leave more after.
  EXPECT_EQ(text_units(ucs2(u"l a.7z", true)), 6u);
  std::vector<uint8_t> trailing = ucs2(u"l a.7z", true);
  trailing.insert(trailing.end(), {0x12, 0x34});
  EXPECT_EQ(text_units(trailing), 6u);
  EXPECT_EQ(text_units(ucs2(u"  -t", false)), 4u);
  EXPECT_EQ(text_units(ucs2(u"x \u65e5\u672c.7z \U0001F600", false)), 10u);
  EXPECT_EQ(load_options_text(nullptr, 0), 0u);

  // EDK2's GUID for the boot options it makes up, as OVMF's disk entry has it.
  const std::vector<uint8_t> guid = {0x4e, 0xac, 0x08, 0x81, 0x11, 0x9f, 0x59, 0x4d,
                                     0x85, 0x0e, 0xe2, 0x1a, 0x52, 0x2c, 0x59, 0xb2};
  const std::vector<uint8_t> ascii = {'x', ' ', 'a', '.', '7', 'z'};
  const std::vector<uint8_t> odd = {'x', 0, ' '};
  const std::vector<std::vector<uint8_t>> none = {
      guid,
      ascii,
      odd,
      {},
      ucs2(u"", true),
      ucs2(u"   ", true),
      ucs2(u"x a\u0001b", false),   // a control character
      ucs2(u"x \xD800 b", false),   // a high surrogate alone
      ucs2(u"x \xDC00", false),     // a low surrogate alone
      ucs2(u"x \xE000", false),     // private use
      ucs2(u"x \xFFFF", false),     // a non-character
      ucs2(u"\u00e9 a.7z", false),  // no ASCII word first
  };
  for (const auto& data : none) EXPECT_EQ(text_units(data), 0u) << data.size() << " bytes";
  // A high surrogate as the last unit of the data has no pair.
  std::vector<uint8_t> cut = ucs2(u"x a", false);
  cut.insert(cut.end(), {0x3D, 0xD8});
  EXPECT_EQ(text_units(cut), 0u);
}

TEST(CommandLine, ProgramWordsAreImagePathsAndTheName) {
  for (const char16_t* word : {u"\\EFI\\tools\\Tarnel.efi", u"fs0:\\Tarnel.EFI", u"tarnel",
                               u"TARNEL", u"/EFI/BOOT/BOOTX64.efi", u"x.efi"}) {
    EXPECT_TRUE(is_program_word(reinterpret_cast<const uint16_t*>(word)));
  }
  for (const char16_t* word : {u"x", u"a", u"-t", u"Tarnel2", u"efi", u".ef", u"map", u""}) {
    EXPECT_FALSE(is_program_word(reinterpret_cast<const uint16_t*>(word)));
  }
}

}  // namespace
