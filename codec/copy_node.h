// The Copy method as a coder node: its input's bytes as they come.
#pragma once

#include <stdint.h>

#include "codec/coder_node.h"

[[nodiscard]] NodePtr copy_node(uint64_t size, CoderNode* input);
