// What a progress line and Ctrl-C need: the Shell's execution-break event,
// a clock and the console's standard error.
#include "platform/uefi/clock.h"
#include "platform/uefi/shell.h"

namespace {

bool break_seen = false;

// Counted by a timer event, so that reading the clock costs nothing.
volatile UINT64 elapsed_milliseconds = 0;
EFI_EVENT clock_event = nullptr;
bool clock_failed = false;
constexpr UINT64 kTickMilliseconds = 10;

VOID EFIAPI on_tick(EFI_EVENT, VOID*) {
  elapsed_milliseconds = elapsed_milliseconds + kTickMilliseconds;
}

void start_clock() {
  if (clock_event != nullptr || clock_failed) return;
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(
          BS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, on_tick, nullptr, &event))) {
    clock_failed = true;
    return;
  }
  // 100 ns units.
  if (EFI_ERROR(BS->SetTimer(event, TimerPeriodic, kTickMilliseconds * 10000))) {
    BS->CloseEvent(event);
    clock_failed = true;
    return;
  }
  clock_event = event;
}

}  // namespace

void stop_clock() {
  if (clock_event == nullptr) return;
  BS->SetTimer(clock_event, TimerCancel, 0);
  BS->CloseEvent(clock_event);
  clock_event = nullptr;
}

extern "C" {

BOOLEAN ShellGetExecutionBreakFlag(void) {
  // CheckEvent clears the signal, so a break once seen is kept here.
  if (!break_seen && tarnel_shell != nullptr && tarnel_shell->ExecutionBreak != nullptr &&
      BS->CheckEvent(tarnel_shell->ExecutionBreak) == EFI_SUCCESS) {
    break_seen = true;
  }
  return break_seen ? 1 : 0;
}

UINT64 TarnelMilliseconds(void) {
  start_clock();
  return elapsed_milliseconds;
}

BOOLEAN TarnelProgressVisible(void) { return ST->StdErr != nullptr ? 1 : 0; }

}  // extern "C"
