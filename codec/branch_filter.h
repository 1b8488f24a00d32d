// placeholder until the filters land
#pragma once
#include <stddef.h>
#include <stdint.h>
enum class BranchArch : uint8_t { x86, powerpc, ia64, arm, arm_thumb, sparc, arm64 };
struct BranchFilter {
  BranchArch arch;
  uint32_t position;
  uint32_t x86_state;
};
void branch_filter_init(BranchFilter*, BranchArch, uint32_t start_offset);
size_t branch_filter_decode(BranchFilter*, uint8_t* data, size_t size);
