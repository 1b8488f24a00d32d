#include "codec/branch_filter.h"
void branch_filter_init(BranchFilter* f, BranchArch a, uint32_t s) { *f = BranchFilter{a, s, 0}; }
size_t branch_filter_decode(BranchFilter*, uint8_t*, size_t size) { return size; }
