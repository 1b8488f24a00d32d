// Firmware statuses in words, for messages that say what happened.
#pragma once

#include "platform/platform.h"

// "the volume is full", "access denied", ...; "error" for a status without
// words of its own.
const char* status_words(EFI_STATUS status);

// Records "MESSAGE: WORDS (0xSTATUS)", the message formatted as printf
// does, and returns 1.
[[nodiscard]] int fail_status(EFI_STATUS status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
