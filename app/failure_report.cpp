#include "app/failure_report.h"

#include "base/text.h"
#include "ground/last_error.h"
#include "platform/owners.h"

PoolPtr<CHAR16> widen_failure_line(const char* text) {
  const size_t length = strlen(text);
  const Converted needed = utf8_to_utf16(text, length, nullptr, TextMode::replace);
  PoolPtr<CHAR16> line(static_cast<CHAR16*>(AllocatePool(2 * needed.length + 4)));
  if (!line) return line;
  (void)utf8_to_utf16(text, length, line.get(), TextMode::replace);
  line[needed.length] = u'\n';
  line[needed.length + 1] = 0;
  return line;
}

void print_failure_report() {
  PoolPtr<CHAR16> line = widen_failure_line(last_error_text());
  if (!line) return;
  static const CHAR16 kFormat[] = {u'%', u's', 0};
  Print(kFormat, line.get());
}
