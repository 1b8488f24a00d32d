// The branch filters and the BCJ2 node alone.
//
// First byte below 0x80: a branch filter (that byte modulo their number picks
// it, in BranchArch's order), then the start offset (4 bytes, little-endian),
// a seed for the piece sizes (1 byte) and the data. The data is decoded in
// one call and in pieces; the two must agree byte for byte and in how many
// bytes are final.
//
// First byte 0x80 or more: BCJ2. Then the sizes of the main, CALL and JUMP
// streams and of the output (2 bytes each, little-endian; the stream sizes
// cut to what follows), the three streams and, in the rest, the range coder
// stream.
#include <stddef.h>
#include <stdint.h>

#include <utility>

#include "codec/bcj2_decoder.h"
#include "codec/coder_node.h"
#include "codec/branch_filter.h"
#include "platform/platform.h"

namespace {

constexpr size_t kFilterPrefix = 6;
constexpr size_t kBcj2Prefix = 9;
constexpr int kArchCount = static_cast<int>(BranchArch::riscv) + 1;

// Each piece in a block of its own size, so that a read past one is caught.
uint8_t* copy_of(const uint8_t* data, size_t size) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (copy != nullptr && size > 0) memcpy(copy, data, size);
  return copy;
}

void fuzz_branch_filter(const uint8_t* data, size_t size) {
  if (size < kFilterPrefix) return;
  const BranchArch arch = static_cast<BranchArch>(data[0] % kArchCount);
  const uint32_t start = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                         static_cast<uint32_t>(data[3]) << 16 |
                         static_cast<uint32_t>(data[4]) << 24;
  uint32_t state = data[5] * 2654435761u + 1;
  const size_t length = size - kFilterPrefix;
  uint8_t* whole = copy_of(data + kFilterPrefix, length);
  uint8_t* pieced = copy_of(data + kFilterPrefix, length);
  if (whole == nullptr || pieced == nullptr) {
    free(whole);
    free(pieced);
    return;
  }
  BranchFilter filter;
  branch_filter_init(&filter, arch, start);
  const size_t whole_final = branch_filter_decode(&filter, whole, length);
  if (whole_final > length) __builtin_trap();

  branch_filter_init(&filter, arch, start);
  size_t final_bytes = 0;
  size_t available = 0;
  while (available < length) {
    state = state * 1664525u + 1013904223u;
    // Mostly short pieces around one instruction, sometimes long ones.
    const size_t limit = (state >> 28) == 0 ? 4096 : 24;
    size_t piece = (state >> 8) % (limit + 1);
    if (piece > length - available) piece = length - available;
    available += piece;
    const size_t done =
        branch_filter_decode(&filter, pieced + final_bytes, available - final_bytes);
    if (done > available - final_bytes) __builtin_trap();
    final_bytes += done;
  }
  if (final_bytes != whole_final || memcmp(whole, pieced, length) != 0) __builtin_trap();
  free(whole);
  free(pieced);
}

size_t take_size(const uint8_t* at) { return static_cast<size_t>(at[0] | at[1] << 8); }

void fuzz_bcj2(const uint8_t* data, size_t size) {
  if (size < kBcj2Prefix) return;
  size_t sizes[3];
  size_t left = size - kBcj2Prefix;
  for (int i = 0; i < 3; ++i) {
    sizes[i] = take_size(data + 1 + 2 * i);
    if (sizes[i] > left) sizes[i] = left;
    left -= sizes[i];
  }
  const size_t output_size = take_size(data + 7);
  const uint8_t* at = data + kBcj2Prefix;
  uint8_t* main = copy_of(at, sizes[0]);
  HeapPtr<uint8_t> call(copy_of(at + sizes[0], sizes[1]));
  HeapPtr<uint8_t> jump(copy_of(at + sizes[0] + sizes[1], sizes[2]));
  uint8_t* range = copy_of(at + sizes[0] + sizes[1] + sizes[2], left);
  uint8_t* output = static_cast<uint8_t*>(malloc(output_size == 0 ? 1 : output_size));
  if (main != nullptr && call && jump && range != nullptr && output != nullptr) {
    NodePtr main_node = memory_node(main, sizes[0]);
    NodePtr range_node = memory_node(range, left);
    NodePtr bcj2 = main_node && range_node
                       ? bcj2_node(main_node.get(), range_node.get(), std::move(call), sizes[1],
                                   std::move(jump), sizes[2], output_size)
                       : NodePtr();
    if (bcj2) (void)node_pull_exactly(bcj2.get(), output, output_size);
  }
  free(main);
  free(range);
  free(output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80) {
    fuzz_branch_filter(data, size);
  } else {
    fuzz_bcj2(data, size);
  }
  return 0;
}
