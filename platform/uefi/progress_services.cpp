// What a progress line and Ctrl-C need: the Shell's execution-break event
// (or the console's keys when there is no Shell), a clock and the console's
// standard error.
#include "platform/uefi/progress_services.h"

#include "platform/uefi/shell.h"

namespace {

bool break_seen = false;

// Counted by a timer event, so that reading the clock costs nothing.
volatile UINT64 elapsed_milliseconds = 0;
EFI_EVENT clock_event = nullptr;
bool clock_failed = false;
constexpr UINT64 kTickMilliseconds = 10;
// What the console's key input gives for Ctrl-C.
constexpr CHAR16 kCtrlC = 0x03;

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

// Without a Shell, Ctrl-C is a key like any other: the keys typed while a
// command runs are read (and dropped) here, at most every few milliseconds.
bool console_break_typed() {
  static UINT64 last_look = 0;
  constexpr UINT64 kLookMilliseconds = 20;
  const UINT64 now = TarnelMilliseconds();
  if (last_look != 0 && now - last_look < kLookMilliseconds) return false;
  last_look = now == 0 ? 1 : now;
  EFI_INPUT_KEY key;
  while (ST->ConIn != nullptr && ST->ConIn->ReadKeyStroke(ST->ConIn, &key) == EFI_SUCCESS) {
    if (key.UnicodeChar == kCtrlC) return true;
  }
  return false;
}

}  // namespace

void clear_execution_break() { break_seen = false; }

void stop_clock() {
  if (clock_event == nullptr) return;
  BS->SetTimer(clock_event, TimerCancel, 0);
  BS->CloseEvent(clock_event);
  clock_event = nullptr;
}

extern "C" {

BOOLEAN ShellGetExecutionBreakFlag(void) {
  if (break_seen) return 1;
  if (tarnel_shell == nullptr) {
    break_seen = console_break_typed();
  } else if (tarnel_shell->ExecutionBreak != nullptr &&
             BS->CheckEvent(tarnel_shell->ExecutionBreak) == EFI_SUCCESS) {
    // CheckEvent clears the signal, so a break once seen is kept here.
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
