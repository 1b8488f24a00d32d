// Tarnel started by the boot manager, a boot entry or a loader's chainload,
// with no Shell: the firmware's own file systems, the command line of the
// load options, or Tarnel's prompt when they hold none.
#pragma once

#include "platform/uefi/firmware.h"

EFI_STATUS run_without_shell(EFI_HANDLE image);
