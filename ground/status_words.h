// Firmware statuses in words, for messages that say what happened.
#pragma once

#include "platform/platform.h"

// "the volume is full", "access denied", ...; "error" for a status without
// words of its own.
const char* status_words(EFI_STATUS status);
// A failed status as messages show it: in the firmware its words and its
// number ("not found (0x800000000000000e)"), on Linux the C library's words
// for the errno behind it ("No such file or directory"). A static buffer.
const char* status_text(EFI_STATUS status);

// Records "MESSAGE: TEXT", TEXT being status_text's, the message formatted
// as printf does, and returns 1.
[[nodiscard]] int fail_status(EFI_STATUS status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
