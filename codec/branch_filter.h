// Decoders of the 7z branch-conversion filters: they turn the absolute branch
// targets an encoder wrote back into the relative ones of the machine code.
// 7z method IDs: x86 03030103, PowerPC 03030205, IA-64 03030401, ARM
// 03030501, ARM Thumb 03030701, SPARC 03030805, ARM64 0A and RISC-V 0B.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class BranchArch : uint8_t { x86, powerpc, ia64, arm, arm_thumb, sparc, arm64, riscv };

// The state carried from one piece of a stream to the next. Positions are
// stream offsets modulo 2^32, as the encoders count them.
struct BranchFilter {
  BranchArch arch;
  uint32_t position;  // of the first byte the next call receives
  // x86 only: which of the last few E8/E9 bytes were left unconverted, and
  // the position of the last one.
  uint32_t x86_prev_mask;
  uint32_t x86_prev_position;
};

// start_offset is the position of the stream's first byte (0 unless the
// coder's properties give another).
void branch_filter_init(BranchFilter* filter, BranchArch arch, uint32_t start_offset);

// Decodes in place and returns how many leading bytes are final. The others
// (the start of an incomplete instruction, or x86's 4-byte look-ahead) must
// be offered again at the start of the next call, with more data after them;
// at the end of the stream they stay as they are. Any piecing of a stream
// gives the same bytes as one call over all of it.
size_t branch_filter_decode(BranchFilter* filter, uint8_t* data, size_t size);
