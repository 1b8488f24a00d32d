// The line Tarnel's prompt reads, run on the host: what each key does to
// the line and to the console.
#include "platform/uefi/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t kScanUp = 0x01;
constexpr uint16_t kScanDelete = 0x08;

struct Key {
  uint16_t scan;
  uint16_t character;
};

// Feeds the keys; returns what each did.
std::vector<LineKey> feed(LineEditor* line, const std::vector<Key>& keys) {
  std::vector<LineKey> results;
  // Each key gives one result, in order, so an ignored key still shows up as LineKey::none instead
  // of shifting the results after it.
  for (const Key& key : keys) results.push_back(line_key(line, key.scan, key.character));
  return results;
}

std::vector<Key> typed(const std::u16string& text) {
  std::vector<Key> keys;
  // One key per UTF-16 unit with scan code 0: U+1F600 becomes two keys, 0xD83D then 0xDE00.
  for (const char16_t unit : text) keys.push_back({0, static_cast<uint16_t>(unit)});
  return keys;
}

std::u16string text_of(const LineEditor& line) {
  // Built from length, not from a terminator, so the text can be read before an ending key has
  // come.
  return std::u16string(reinterpret_cast<const char16_t*>(line.units), line.length);
}

TEST(LineEditor, TypesErasesAndEnds) {
  LineEditor line;
  line_start(&line);
  // Three units are added, then DEL, backspace and the Delete scan code take one each, so the
  // fourth erase finds length 0 and gives none.
  std::vector<Key> keys = typed(u"mpa");
  keys.push_back({0, 0x7F});  // DEL, as terminals send for backspace
  keys.push_back({0, 0x08});  // a backspace
  keys.push_back({kScanDelete, 0});
  keys.push_back({0, 0x08});  // nothing left to erase
  for (const Key& key : typed(u"map")) keys.push_back(key);
  keys.push_back({kScanUp, 0});  // no history: ignored
  keys.push_back({0, 0x01});     // a control character: ignored
  keys.push_back({0, u'\r'});
  const std::vector<LineKey> expected = {
      LineKey::added,  LineKey::added, LineKey::added, LineKey::erased, LineKey::erased,
      LineKey::erased, LineKey::none,  LineKey::added, LineKey::added,  LineKey::added,
      LineKey::none,   LineKey::none,  LineKey::done};
  EXPECT_EQ(feed(&line, keys), expected);
  EXPECT_EQ(text_of(line), u"map");
  EXPECT_EQ(line.units[line.length], 0);
}

TEST(LineEditor, LineFeedEndsTooAndCtrlCDropsTheLine) {
  LineEditor line;
  line_start(&line);
  (void)feed(&line, typed(u"x a.7z"));
  EXPECT_EQ(line_key(&line, 0, 0x03), LineKey::cleared);
  // The same editor takes the next line without another line_start, so Ctrl-C must leave length at
  // 0 or "l b.7z" would follow the old text.
  EXPECT_EQ(text_of(line), u"");
  (void)feed(&line, typed(u"l b.7z"));
  EXPECT_EQ(line_key(&line, 0, u'\n'), LineKey::done);
  EXPECT_EQ(text_of(line), u"l b.7z");
}

TEST(LineEditor, KeepsNonAsciiAndErasesASurrogatePairWhole) {
  LineEditor line;
  line_start(&line);
  (void)feed(&line, typed(u"\u00e9\U0001F600"));
  EXPECT_EQ(text_of(line), u"\u00e9\U0001F600");
  // One backspace takes the length from 3 units to 1; removing a single unit would leave a lone
  // high surrogate.
  EXPECT_EQ(line_key(&line, 0, 0x08), LineKey::erased);
  EXPECT_EQ(text_of(line), u"\u00e9");
}

TEST(LineEditor, AFullLineTakesNoMore) {
  LineEditor line;
  line_start(&line);
  for (size_t i = 0; i < kLineUnits; ++i) ASSERT_EQ(line_key(&line, 0, u'a'), LineKey::added);
  EXPECT_EQ(line_key(&line, 0, u'b'), LineKey::none);
  EXPECT_EQ(line.length, kLineUnits);
  EXPECT_EQ(line_key(&line, 0, 0x08), LineKey::erased);
  EXPECT_EQ(line_key(&line, 0, u'b'), LineKey::added);
  EXPECT_EQ(line_key(&line, 0, u'\r'), LineKey::done);
  // The erase and retype bring length back to kLineUnits, so the terminator sits one past the last
  // typed unit and units needs kLineUnits + 1 places.
  EXPECT_EQ(line.units[kLineUnits], 0);
}

}  // namespace
