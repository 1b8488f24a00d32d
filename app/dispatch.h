#pragma once

#include "commands/create_switches.h"

// What a command line asks for.
enum class CommandKind { version, usage, self_test, create, extract, list };

struct CommandChoice {
  CommandKind kind;
  const char* first;   // archive path, when there is one
  const char* second;  // input path or output directory
  CreateOptions create;
  const char* volume_switch = nullptr;  // a -v{size}: the switch as given
};

CommandChoice choose_command(int argc, char** argv);

// The whole program after start-up: banner, one command, the failure report,
// the exit status (0 or 1).
int run_tarnel(int argc, char** argv);
// One command with the banner already shown: its output, the failure
// report, the exit status.
int run_command(int argc, char** argv);
// One command line typed at the firmware's own prompt, which showed the
// banner once: -v shows it again.
int run_typed_command(int argc, char** argv);
