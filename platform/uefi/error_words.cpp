// The firmware has no words of its own for a status: the program's stand.
#include "platform/uefi/shell.h"

extern "C" const char* TarnelErrorWords(EFI_STATUS) { return nullptr; }
