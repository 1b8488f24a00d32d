// How the firmware's volumes are named when no Shell names them: fs0:,
// fs1:, ... in the order of their device path texts. No firmware header, so
// the host tests can run it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The number of a volume name of length units ("fs3:" or "FS3:" gives 3,
// the colon included in length); false for any other name ("fs:", "fs03:",
// "data:").
bool volume_number(const uint16_t* name, size_t length, size_t* number);

// Fills order with 0..count-1 so that texts[order[0]], texts[order[1]], ...
// ascend unit by unit (a text before one it begins); equal texts keep their
// places.
void order_by_text(const uint16_t* const* texts, size_t count, size_t* order);
