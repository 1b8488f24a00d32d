// The platform interface over the firmware's own types. Only platform/uefi
// sources include this.
#pragma once

#include "platform/uefi/gnu_efi.h"

#define TARNEL_FIRMWARE_TYPES
#include "platform/platform.h"

// Located once by efi_main; null when no Shell started Tarnel.
extern EFI_SHELL_PROTOCOL* tarnel_shell;
