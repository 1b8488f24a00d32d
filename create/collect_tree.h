#pragma once

#include "create/input_set.h"

// Adds the file or the whole directory tree at native_path, depth-first in
// pre-order, in the firmware's directory order.
[[nodiscard]] int collect_tree(InputSet* set, const char* native_path, const char* archive_name);
