/*
 * Converts twice: a pass without output measures the line, a second fills the block.
 */
#include "ground/diagnostic_line.h"

#include "base/text.h"

PoolPtr<CHAR16> widen_diagnostic_line(const char* text) {
  const size_t length = strlen(text);
  const Converted needed = utf8_to_utf16(text, length, nullptr, TextMode::replace);
  // Two bytes per unit and four for the ending: three units take 10 bytes.
  PoolPtr<CHAR16> line(static_cast<CHAR16*>(AllocatePool(2 * needed.length + 4)));
  if (!line) return line;
  (void)utf8_to_utf16(text, length, line.get(), TextMode::replace);
  line[needed.length] = u'\n';
  line[needed.length + 1] = 0;
  return line;
}

void print_diagnostic_line(const char* text) {
  PoolPtr<CHAR16> line = widen_diagnostic_line(text);
  if (line) TarnelPrintFailure(line.get());
}
