// The firmware runs the program's jobs one after another on the boot
// processor, so every archive comes out as the host's threads make it.
#include "platform/uefi/shell.h"

extern "C" void TarnelRunJobs(void (*job)(void* context, UINTN index), void* context,
                              UINTN count) {
  for (UINTN i = 0; i < count; ++i) job(context, i);
}

extern "C" UINTN TarnelProcessorCount(void) { return 1; }
