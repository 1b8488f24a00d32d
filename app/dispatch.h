#pragma once

// The whole program after start-up: banner, one command, the failure report,
// the exit status (app/exit_status.h).
int run_tarnel(int argc, char** argv);
// One command with the banner already shown: its output, the failure
// report, the exit status.
int run_command(int argc, char** argv);
// One command line typed at the firmware's own prompt, which showed the
// banner once: -v shows it again.
int run_typed_command(int argc, char** argv);
