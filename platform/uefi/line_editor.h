// The line Tarnel's prompt reads: printable characters, backspace, Enter.
// No firmware header, so the host tests can run it.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t kLineUnits = 1024;

struct LineEditor {
  uint16_t units[kLineUnits + 1];  // room for the terminator
  size_t length;
};

// What the console shows for a key.
enum class LineKey : uint8_t {
  none,    // nothing changes (a key of no meaning here, or no room)
  added,   // the unit was appended: echo it
  erased,  // the last unit was taken away: rub it out
  done,    // Enter: the line is complete and 0-terminated
  cleared  // Ctrl-C: the line was dropped
};

void line_start(LineEditor* line);
// A key as EFI_INPUT_KEY gives it: its scan code and its character.
LineKey line_key(LineEditor* line, uint16_t scan_code, uint16_t character);
