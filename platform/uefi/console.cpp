// printf on the firmware console: UTF-8 in, UTF-16 out, "\n" as "\r\n" as
// the console (and the Shell's redirection into files) expects. Written
// through at once, so fflush has nothing to do.
#include "base/text.h"
#include "platform/uefi/firmware.h"
#include "platform/uefi/formatter.h"

struct TarnelStream {
  int descriptor;
};

namespace {

constinit TarnelStream standard_output{1};
constinit TarnelStream standard_error{2};

// Small enough for the firmware stack; a long text goes out in several pieces.
constexpr size_t kChunkUnits = 128;

struct ConsoleSink : FormatSink {
  CHAR16 units[kChunkUnits + 1];  // room for the terminator
  size_t used = 0;
  Utf8Stream decoder;
  bool to_error = false;  // the Shell's StdErr, which "> file" leaves alone

  void flush() {
    if (used == 0) return;
    units[used] = 0;
    // Read at each write: the Shell swaps ConOut while output is redirected.
    SIMPLE_TEXT_OUTPUT_INTERFACE* console = to_error ? ST->StdErr : ST->ConOut;
    if (console != nullptr) console->OutputString(console, units);
    used = 0;
  }
  void unit(CHAR16 value) {
    if (used == kChunkUnits) flush();
    units[used++] = value;
  }
  void code_point(uint32_t value) {
    if (value == '\n') unit(u'\r');
    uint16_t encoded[2];
    const size_t count = utf16_encode(value, encoded);
    // A surrogate pair stays in one piece.
    if (count == 2 && used + 2 > kChunkUnits) flush();
    for (size_t i = 0; i < count; ++i) unit(encoded[i]);
  }
  void finish() {
    uint32_t last;
    if (decoder.finish(&last) != 0) code_point(last);
    flush();
  }
};

void put_on_console(FormatSink* sink, const char* bytes, size_t count) {
  auto* console = static_cast<ConsoleSink*>(sink);
  for (size_t i = 0; i < count; ++i) {
    uint32_t decoded[2];
    const int produced = console->decoder.feed(static_cast<uint8_t>(bytes[i]), decoded);
    for (int k = 0; k < produced; ++k) console->code_point(decoded[k]);
  }
}

}  // namespace

extern "C" {

FILE* stdout = &standard_output;
FILE* stderr = &standard_error;

int printf(const char* format, ...) {
  ConsoleSink sink;
  sink.put = put_on_console;
  va_list arguments;
  va_start(arguments, format);
  const size_t produced = tarnel_format(&sink, format, arguments);
  va_end(arguments);
  sink.finish();
  return produced > 0x7fffffff ? -1 : static_cast<int>(produced);
}

int fputs(const char* text, FILE* stream) {
  ConsoleSink sink;
  sink.put = put_on_console;
  sink.to_error = stream == &standard_error;
  put_on_console(&sink, text, strlen(text));
  sink.finish();
  return 0;
}

int fflush(FILE*) { return 0; }

UINTN TarnelPrintFailure(const CHAR16* line) {
  static const CHAR16 kFormat[] = {u'%', u's', 0};
  return Print(kFormat, line);
}

}  // extern "C"
