// The password prompt of the host build: /dev/tty with echo off, so that
// it works with standard input and output redirected, and fails plainly
// where there is no terminal (a CI job, a pipe from cron).
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "base/text.h"
#include "base/wipe.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kInterrupt = 0x03;   // Ctrl-C, a byte here: signals are off
constexpr uint8_t kEndOfInput = 0x04;  // Ctrl-D
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

void write_text(int tty, const CHAR16* text) {
  for (size_t at = 0; text[at] != 0;) {
    const Decoded decoded = utf16_decode(text + at, utf16_length(text + at));
    uint8_t bytes[4];
    const size_t count = utf8_encode(
        decoded.fault == TextFault::none ? decoded.code_point : kReplacementCharacter, bytes);
    if (write(tty, bytes, count) < 0) return;
    at += decoded.length;
  }
}

// The line's bytes up to Enter; false when it was dropped or the input ended.
bool read_bytes(int tty, uint8_t* line, size_t capacity, size_t* length) {
  *length = 0;
  for (;;) {
    uint8_t byte = 0;
    const ssize_t got = read(tty, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kInterrupt || (byte == kEndOfInput && *length == 0)) return false;
    if (byte == '\n' || byte == '\r') return true;
    if (byte == kBackspace || byte == kDelete) {
      // The whole last character goes: its continuation bytes and its lead.
      while (*length > 0 && (line[*length - 1] & 0xC0) == 0x80) --*length;
      if (*length > 0) --*length;
      continue;
    }
    if (*length == capacity) return true;  // too long: found by the caller
    line[(*length)++] = byte;
  }
}

EFI_STATUS read_line(int tty, CHAR16* buffer, UINTN capacity, UINTN* length) {
  // UTF-8 takes at most 3 bytes for each UTF-16 unit; one more tells a
  // longer line.
  const size_t room = 3 * capacity + 1;
  auto* line = static_cast<uint8_t*>(malloc(room));
  if (line == nullptr) return EFI_OUT_OF_RESOURCES;
  size_t size = 0;
  EFI_STATUS status = read_bytes(tty, line, room, &size) ? EFI_SUCCESS : EFI_ABORTED;
  if (status == EFI_SUCCESS) {
    const char* text = reinterpret_cast<const char*>(line);
    const Converted measured = utf8_to_utf16(text, size, nullptr, TextMode::strict);
    if (measured.fault != TextFault::none) {
      status = EFI_INVALID_PARAMETER;
    } else if (size == room || measured.length > capacity) {
      status = EFI_BUFFER_TOO_SMALL;
    } else {
      auto* units = static_cast<uint16_t*>(malloc((measured.length + 1) * sizeof(uint16_t)));
      if (units == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
      } else {
        (void)utf8_to_utf16(text, size, units, TextMode::strict);
        memcpy(buffer, units, measured.length * sizeof(uint16_t));
        *length = measured.length;
        wipe(units, (measured.length + 1) * sizeof(uint16_t));
        free(units);
      }
    }
  }
  wipe(line, room);
  free(line);
  return status;
}

}  // namespace

extern "C" EFI_STATUS TarnelReadPassword(const CHAR16* prompt, CHAR16* buffer, UINTN capacity,
                                         UINTN* length) {
  *length = 0;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return EFI_NOT_FOUND;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    close(tty);
    return EFI_NOT_FOUND;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  fflush(stdout);
  write_text(tty, prompt);
  EFI_STATUS status = EFI_NOT_FOUND;
  if (tcsetattr(tty, TCSAFLUSH, &quiet) == 0) {
    status = read_line(tty, buffer, capacity, length);
    (void)tcsetattr(tty, TCSAFLUSH, &saved);
  }
  static const CHAR16 kNewLine[] = {u'\n', 0};
  write_text(tty, kNewLine);
  close(tty);
  return status;
}
