#include "app/failure_report.h"

#include "ground/last_error.h"
#include "platform/owners.h"

CHAR16* widen_failure_line(const char* text) {
  const size_t length = strlen(text);
  auto* line = static_cast<CHAR16*>(AllocatePool(2 * length + 4));
  if (line == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) line[i] = static_cast<unsigned char>(text[i]);
  line[length] = u'\n';
  line[length + 1] = 0;
  return line;
}

void print_failure_report() {
  PoolPtr<CHAR16> line(widen_failure_line(last_error_text()));
  if (!line) return;
  static const CHAR16 kFormat[] = {u'%', u's', 0};
  Print(kFormat, line.get());
}
