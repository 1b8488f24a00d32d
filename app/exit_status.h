// The exit status of a run, as 7zz documents its own; the firmware layer
// turns it into the status the Shell reports.
#pragma once

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitWarning = 1;
inline constexpr int kExitFatal = 2;
inline constexpr int kExitCommandLine = 7;
inline constexpr int kExitOutOfMemory = 8;
inline constexpr int kExitInterrupted = 255;

// The status of the failure recorded last.
int failure_exit_status();
