#pragma once

#include <stddef.h>

#include "platform/owners.h"

// A new copy of length bytes of text with a 0 after them, or an empty owner
// (nothing recorded: the caller names what it was copying).
[[nodiscard]] HeapPtr<char> copy_text(const char* text, size_t length);
// The same for the whole of a 0-terminated text.
[[nodiscard]] HeapPtr<char> copy_text(const char* text);
