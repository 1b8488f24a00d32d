#pragma once

#include "platform/owners.h"

// A new pool copy of a UTF-8 path in UTF-16, or an empty owner once the
// failure is recorded. Overlong forms, surrogates and code points above
// U+10FFFF are refused.
[[nodiscard]] PoolPtr<CHAR16> utf8_path_to_utf16(const char* path);
