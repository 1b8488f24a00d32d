#pragma once

#include "platform/platform.h"

// A new pool copy of a UTF-8 path in UTF-16 (caller frees with FreePool),
// or null after set_error. Overlong forms, surrogates and code points above
// U+10FFFF are refused.
CHAR16* utf8_path_to_utf16(const char* path);
