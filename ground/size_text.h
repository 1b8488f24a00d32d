// Sizes in words for messages: "519 bytes", "4 KiB", "1.5 GiB".
#pragma once

#include <stddef.h>
#include <stdint.h>

// Wide enough for any uint64_t value with its unit.
inline constexpr size_t kSizeTextCapacity = 32;

struct SizeText {
  char text[kSizeTextCapacity];
};

// The largest binary unit the size reaches, whole when the size is a
// multiple of it, else with one decimal (cut, not rounded: never more than
// the size).
SizeText size_text(uint64_t bytes);
