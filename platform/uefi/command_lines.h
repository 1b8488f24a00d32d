// Command lines when no Shell started Tarnel: typed at its prompt or taken
// from the load options. Besides the program's commands, the prompt's own
// words: map, help, exit and reset.
#pragma once

#include "platform/uefi/firmware.h"

inline constexpr char kLineOutOfMemory[] = "Tarnel: out of memory for the command line\n";

enum class LineOutcome : uint8_t { empty, ran, leave };

// Runs count units as one command line. A typed line runs after the banner
// the prompt showed once; one from the load options shows it as the Shell
// does. *status is the command's.
LineOutcome run_command_line(const uint16_t* units, size_t count, bool typed, EFI_STATUS* status);
