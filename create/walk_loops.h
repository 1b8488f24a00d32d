// A directory reached again below itself (through a link on Linux) would
// be walked without end: it is refused instead.
#pragma once

#include "create/walk_stack.h"

// Fills the frame's identity from its open directory and fails (1 after
// set_error) when one of the directories the walk is inside has the same.
[[nodiscard]] int check_not_in_walk(const WalkStack& walk, WalkFrame* frame);
