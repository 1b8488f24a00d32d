#include "platform/uefi/line_editor.h"

namespace {

constexpr uint16_t kScanDelete = 0x08;
constexpr uint16_t kCtrlC = 0x03;

// A surrogate half is kept too, so that a pair typed as two keys arrives whole.
bool is_printable(uint16_t character) {
  return (character >= 0x20 && character < 0x7F) || character >= 0xA0;
}

}  // namespace

void line_start(LineEditor* line) {
  line->length = 0;
  line->units[0] = 0;
}

LineKey line_key(LineEditor* line, uint16_t scan_code, uint16_t character) {
  // Terminals send DEL (0x7F) for the backspace key, and some terminal
  // types turn it into the Delete scan code: with nothing after the
  // cursor, each means rubbing out the last character.
  const bool backspace =
      character == 0x08 || character == 0x7F || (character == 0 && scan_code == kScanDelete);
  if (backspace) {
    if (line->length == 0) return LineKey::none;
    --line->length;
    // A pair goes as one.
    if (line->length > 0 && line->units[line->length] >= 0xDC00 &&
        line->units[line->length] <= 0xDFFF && line->units[line->length - 1] >= 0xD800 &&
        line->units[line->length - 1] <= 0xDBFF) {
      --line->length;
    }
    line->units[line->length] = 0;
    return LineKey::erased;
  }
  if (character == u'\r' || character == u'\n') return LineKey::done;
  if (character == kCtrlC) {
    line_start(line);
    return LineKey::cleared;
  }
  if (!is_printable(character) || line->length == kLineUnits) return LineKey::none;
  line->units[line->length++] = character;
  line->units[line->length] = 0;
  return LineKey::added;
}
