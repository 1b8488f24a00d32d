/*
 * Counts each warning, formats it in two passes, one to measure and one to write, and prints it
 * escaped behind a fixed prefix.
 */
#include "ground/warnings.h"

#include "ground/diagnostic_line.h"
#include "ground/escaped_text.h"
#include "platform/owners.h"
#include "platform/platform.h"

namespace {

uint64_t warnings = 0;
constexpr char kPrefix[] = "WARNING: ";

}  // namespace

// The whole message, as failures are; without memory for it, the prefix
// alone still says that something was passed over.
void warn_format(const char* format, ...) {
  ++warnings;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up arguments, so the writing pass needs a copy of its own.
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  HeapPtr<char> message(static_cast<char*>(malloc(length < 0 ? 1 : static_cast<size_t>(length) + 1)));
  if (message) vsnprintf(message.get(), static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  const size_t escaped = message ? escaped_length(message.get()) : 0;
  // sizeof(kPrefix) counts the prefix's 0 byte, which leaves room for the line's own: 10 + escaped
  // bytes for 9 of prefix, the text and the 0.
  HeapPtr<char> line(static_cast<char*>(malloc(sizeof(kPrefix) + escaped)));
  fflush(stdout);
  if (!line || !message) {
    print_diagnostic_line(kPrefix);
    return;
  }
  memcpy(line.get(), kPrefix, sizeof(kPrefix) - 1);
  escape_into(line.get() + sizeof(kPrefix) - 1, escaped + 1, message.get());
  print_diagnostic_line(line.get());
}

uint64_t warning_count() { return warnings; }
