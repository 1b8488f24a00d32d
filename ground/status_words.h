// Firmware statuses in words, for messages that say what happened.
#pragma once

#include "platform/platform.h"

// "the volume is full", "access denied", ...; "error" for a status without
// words of its own.
const char* status_words(EFI_STATUS status);
