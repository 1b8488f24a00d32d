// Ctrl-C, the clock and standard error of the host build, and file identity.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/host_paths.h"
#include "platform/platform.h"

namespace {

volatile sig_atomic_t interrupted = 0;

// The first SIGINT asks the command to stop at its next progress step, where
// it removes what it has half written; a second one ends the process at once.
void on_interrupt(int) {
  if (interrupted != 0) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  interrupted = 1;
}

__attribute__((constructor)) void watch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

extern "C" BOOLEAN ShellGetExecutionBreakFlag(void) { return interrupted != 0 ? 1 : 0; }

extern "C" UINT64 TarnelMilliseconds(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UINT64>(now.tv_sec) * 1000 + static_cast<UINT64>(now.tv_nsec) / 1000000;
}

extern "C" BOOLEAN TarnelProgressVisible(void) { return isatty(STDERR_FILENO) ? 1 : 0; }

extern "C" EFI_STATUS TarnelSameFile(const CHAR16* left, const CHAR16* right, BOOLEAN* same) {
  *same = 0;
  char* a = host_path_from_utf16(left);
  char* b = host_path_from_utf16(right);
  const bool converted = a != nullptr && b != nullptr;
  struct stat first;
  struct stat second;
  if (converted && stat(a, &first) == 0 && stat(b, &second) == 0) {
    *same = first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  free(a);
  free(b);
  return converted ? EFI_SUCCESS : host_status_from_errno(ENOMEM);
}
