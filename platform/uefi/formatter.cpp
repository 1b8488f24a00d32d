/*
 * Walks a format string, sending literal text straight through and expanding each conversion with
 * the next argument, and hands the bytes to a FormatSink piece by piece. For each '%',
 * parse_conversion fills a Conversion and emit_conversion fetches the argument it calls for;
 * numbers and text then meet in emit_field, which pads them. The emitting functions share one
 * Output, which counts the bytes, and one va_list passed by pointer, so arguments are consumed in
 * format order. tarnel_vsnprintf takes the same path with a sink that fills a fixed buffer and
 * drops what does not fit.
 */
#include "platform/uefi/formatter.h"

#include <stdint.h>

namespace {

enum class Length { plain, hh, h, l, ll, z };

struct Conversion {
  bool left = false;
  bool zero = false;
  size_t width = 0;
  Length length = Length::plain;
  char kind = 0;
};

// Counts the bytes offered to the sink, whether or not the sink keeps them; tarnel_vsnprintf needs
// that full length for its result.
class Output {
 public:
  explicit Output(FormatSink* sink) : sink_(sink) {}
  void bytes(const char* text, size_t count) {
    if (count == 0) return;
    sink_->put(sink_, text, count);
    produced_ += count;
  }
  void repeat(char byte, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes(&byte, 1);
  }
  size_t produced() const { return produced_; }

 private:
  FormatSink* sink_;
  size_t produced_ = 0;
};

size_t text_length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Takes the text just after the '%' and returns where literal text resumes. "08llx" gives zero
// set, width 8, Length::ll and kind 'x'; the flag loop has already taken the leading 0 when the
// width is read.
const char* parse_conversion(const char* cursor, Conversion* ret) {
  for (;; ++cursor) {
    if (*cursor == '-')
      ret->left = true;
    else if (*cursor == '0')
      ret->zero = true;
    else
      break;
  }
  for (; *cursor >= '0' && *cursor <= '9'; ++cursor) ret->width = ret->width * 10 + (*cursor - '0');
  if (*cursor == 'h') {
    ++cursor;
    ret->length = Length::h;
    if (*cursor == 'h') ++cursor, ret->length = Length::hh;
  } else if (*cursor == 'l') {
    ++cursor;
    ret->length = Length::l;
    if (*cursor == 'l') ++cursor, ret->length = Length::ll;
  } else if (*cursor == 'z') {
    ++cursor;
    ret->length = Length::z;
  }
  ret->kind = *cursor;
  // A format that ends inside a conversion leaves the cursor on the terminator, so the caller's
  // loop stops there instead of reading past it.
  return *cursor == '\0' ? cursor : cursor + 1;
}

// The argument promoted per C's rules, then narrowed back as the length says.
int64_t signed_argument(Length length, va_list* arguments) {
  switch (length) {
    case Length::hh:
      // 300 under %hhd comes out as 44, which is 300 - 256.
      return static_cast<signed char>(va_arg(*arguments, int));
    case Length::h:
      return static_cast<short>(va_arg(*arguments, int));
    case Length::l:
      return va_arg(*arguments, long);
    case Length::ll:
      return va_arg(*arguments, long long);
    case Length::z:
      return va_arg(*arguments, ptrdiff_t);
    case Length::plain:
      break;
  }
  return va_arg(*arguments, int);
}

uint64_t unsigned_argument(Length length, va_list* arguments) {
  switch (length) {
    case Length::hh:
      return static_cast<unsigned char>(va_arg(*arguments, unsigned));
    case Length::h:
      return static_cast<unsigned short>(va_arg(*arguments, unsigned));
    case Length::l:
      return va_arg(*arguments, unsigned long);
    case Length::ll:
      return va_arg(*arguments, unsigned long long);
    case Length::z:
      return va_arg(*arguments, size_t);
    case Length::plain:
      break;
  }
  return va_arg(*arguments, unsigned);
}

// Writes the digits backwards from the end of a buffer of at least 20
// bytes; returns where they start.
char* digits_of(uint64_t value, unsigned base, bool upper, char* end) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Tested at the end, so that zero still yields one digit.
  do {
    *--end = symbols[value % base];
    value /= base;
  } while (value != 0);
  return end;
}

// Pads to the width: zeros go between the prefix (sign or "0x") and the
// digits, spaces outside both.
void emit_field(Output* out, const Conversion& conversion, const char* prefix, const char* body,
                size_t body_length, bool numeric) {
  const size_t prefix_length = text_length(prefix);
  const size_t used = prefix_length + body_length;
  // Compared before subtracting, because the unsigned difference would wrap when the text is wider
  // than the field.
  const size_t padding = conversion.width > used ? conversion.width - used : 0;
  // '-' overrides '0', and text is never zero-padded. With -42, "%5d" gives "  -42", "%05d" gives
  // "-0042" and "%-05d" gives "-42  ".
  const bool zeros = numeric && conversion.zero && !conversion.left;
  if (!conversion.left && !zeros) out->repeat(' ', padding);
  out->bytes(prefix, prefix_length);
  if (zeros) out->repeat('0', padding);
  out->bytes(body, body_length);
  if (conversion.left) out->repeat(' ', padding);
}

void emit_number(Output* out, const Conversion& conversion, const char* prefix, uint64_t value,
                 unsigned base, bool upper) {
  // The largest 64-bit value takes 20 digits in decimal and 16 in hexadecimal; no terminator is
  // stored, as the length travels with the pointer.
  char buffer[24];
  char* end = buffer + sizeof buffer;
  const char* start = digits_of(value, base, upper, end);
  emit_field(out, conversion, prefix, start, static_cast<size_t>(end - start), true);
}

void emit_signed(Output* out, const Conversion& conversion, int64_t value) {
  // Negated as unsigned so that INT64_MIN has a magnitude.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  emit_number(out, conversion, value < 0 ? "-" : "", magnitude, 10, false);
}

// glibc's spellings of the null pointer for %s and %p.
void emit_pointer(Output* out, const Conversion& conversion, const void* pointer) {
  if (pointer == nullptr) {
    // Passed as text, so a '0' flag pads it with spaces.
    emit_field(out, conversion, "", "(nil)", 5, false);
    return;
  }
  emit_number(out, conversion, "0x", reinterpret_cast<uintptr_t>(pointer), 16, false);
}

void emit_string(Output* out, const Conversion& conversion, const char* text) {
  if (text == nullptr) text = "(null)";
  emit_field(out, conversion, "", text, text_length(text), false);
}

void emit_conversion(Output* out, const Conversion& conversion, va_list* arguments) {
  switch (conversion.kind) {
    case 'd':
    case 'i':
      return emit_signed(out, conversion, signed_argument(conversion.length, arguments));
    case 'u':
      return emit_number(out, conversion, "", unsigned_argument(conversion.length, arguments), 10,
                         false);
    case 'x':
    case 'X':
      return emit_number(out, conversion, "", unsigned_argument(conversion.length, arguments), 16,
                         conversion.kind == 'X');
    case 'c': {
      const char byte = static_cast<char>(va_arg(*arguments, int));
      // The length is given as 1, so a zero byte is written like any other.
      return emit_field(out, conversion, "", &byte, 1, false);
    }
    case 's':
      return emit_string(out, conversion, va_arg(*arguments, const char*));
    case 'p':
      return emit_pointer(out, conversion, va_arg(*arguments, const void*));
    case '%':
      return out->bytes("%", 1);
    case '\0':
      return;
  }
  // Not a conversion this library knows: shown as written, so that the
  // mistake is visible instead of silently eating an argument.
  out->bytes("%", 1);
  out->bytes(&conversion.kind, 1);
}

struct BufferSink : FormatSink {
  char* buffer;
  size_t room;  // bytes left for text, the terminator not counted
};

// Moves buffer forward as it copies, so after the last call it points at the place for the
// terminator. Once room is 0, later pieces copy nothing.
void put_into_buffer(FormatSink* sink, const char* bytes, size_t count) {
  auto* target = static_cast<BufferSink*>(sink);
  const size_t taken = count < target->room ? count : target->room;
  for (size_t i = 0; i < taken; ++i) target->buffer[i] = bytes[i];
  target->buffer += taken;
  target->room -= taken;
}

}  // namespace

size_t tarnel_format(FormatSink* sink, const char* format, va_list arguments) {
  Output out(sink);
  // A va_list parameter may have decayed from an array to a pointer, as on x86-64 System V, and
  // its address would then not be a va_list*. A local copy has the right type for the helpers to
  // advance.
  va_list remaining;
  va_copy(remaining, arguments);
  const char* cursor = format;
  while (*cursor != '\0') {
    const char* literal = cursor;
    while (*cursor != '\0' && *cursor != '%') ++cursor;
    out.bytes(literal, static_cast<size_t>(cursor - literal));
    if (*cursor == '\0') break;
    Conversion conversion;
    cursor = parse_conversion(cursor + 1, &conversion);
    emit_conversion(&out, conversion, &remaining);
  }
  va_end(remaining);
  return out.produced();
}

int tarnel_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  BufferSink sink;
  sink.put = put_into_buffer;
  sink.buffer = buffer;
  // One byte is held back for the terminator: with size 4, "hello" leaves "hel" in the buffer and
  // the result is 5. With size 0 nothing is written, so the buffer may be null.
  sink.room = size > 0 ? size - 1 : 0;
  const size_t produced = tarnel_format(&sink, format, arguments);
  if (size > 0) *sink.buffer = '\0';
  // C gives no way to report a length beyond int.
  return produced > 0x7fffffff ? -1 : static_cast<int>(produced);
}
