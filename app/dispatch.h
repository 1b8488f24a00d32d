#pragma once

// The whole program after start-up: banner, one command, the failure report,
// the exit status (app/exit_status.h).
int run_tarnel(int argc, char** argv);
