// The program's entries, which the firmware layer calls, and how their
// results reach the firmware.
#pragma once

#include "platform/uefi/firmware.h"

int main(int argc, char** argv);
// Tarnel's own prompt: the banner once, then each command line.
void tarnel_prompt_banner();
int tarnel_prompt_command(int argc, char** argv);

// main's status is 7zz's (0 success, 1 warning, 2 fatal, 7 command line,
// 8 out of memory, 255 interrupted); the firmware keeps its own words for them.
inline EFI_STATUS status_of(int exit_code) {
  switch (exit_code) {
    case 0:
    case 1:
      return EFI_SUCCESS;
    case 7:
      return EFI_INVALID_PARAMETER;
    case 8:
      return EFI_OUT_OF_RESOURCES;
    default:
      return EFI_ABORTED;
  }
}

// A null-terminated array of count UTF-8 copies of the words (an unpaired
// surrogate as U+FFFD: the path it names is then not found, and the failure
// line shows where it stood), or null when memory runs out.
char** utf8_arguments(const CHAR16* const* words, int count);
inline constexpr char kArgumentsOutOfMemory[] = "Tarnel: out of memory for the arguments\n";
void free_arguments(char** argv, int count);
// One UTF-8 copy, as utf8_arguments makes them; null when memory runs out.
char* utf8_copy(const CHAR16* text);
