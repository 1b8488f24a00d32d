#include "app/failure_report.h"

#include "ground/last_error.h"
#include "ground/text.h"
#include "platform/owners.h"

CHAR16* widen_failure_line(const char* text) {
  const size_t length = strlen(text);
  const Converted needed = utf8_to_utf16(text, length, nullptr, TextMode::replace);
  auto* line = static_cast<CHAR16*>(AllocatePool(2 * needed.length + 4));
  if (line == nullptr) return nullptr;
  (void)utf8_to_utf16(text, length, line, TextMode::replace);
  line[needed.length] = u'\n';
  line[needed.length + 1] = 0;
  return line;
}

void print_failure_report() {
  PoolPtr<CHAR16> line(widen_failure_line(last_error_text()));
  if (!line) return;
  TarnelPrintFailure(line.get());
}
