#include "ground/warnings.h"

#include "ground/diagnostic_line.h"
#include "ground/escaped_text.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

uint64_t warnings = 0;

}  // namespace

void warn_format(const char* format, ...) {
  char message[kLastErrorBufferSize];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  static const char kPrefix[] = "WARNING: ";
  char line[sizeof(kPrefix) + kLastErrorBufferSize];
  memcpy(line, kPrefix, sizeof(kPrefix) - 1);
  escape_into(line + sizeof(kPrefix) - 1, sizeof(line) - sizeof(kPrefix) + 1, message);
  fflush(stdout);
  print_diagnostic_line(line);
  ++warnings;
}

uint64_t warning_count() { return warnings; }
