// A branch filter as a coder node: the input pulled into a buffer of its own
// and decoded there, the bytes of an incomplete instruction kept back until
// the bytes after them arrive.
#pragma once

#include <stdint.h>

#include "codec/branch_filter.h"
#include "codec/coder_node.h"

// start_offset as for branch_filter_init.
[[nodiscard]] NodePtr branch_node(BranchArch arch, uint32_t start_offset, uint64_t size,
                                  CoderNode* input);
