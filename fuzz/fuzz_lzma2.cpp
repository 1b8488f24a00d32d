// The LZMA2 node alone, over the bytes in memory. Input: the dictionary byte, the unpacked size as three
// little-endian bytes (taken modulo 1 MiB + 1, so the output stays small),
// then the packed chunk stream.
#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"
#include "codec/lzma2_decoder.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kMaxUnpacked = 1u << 20;
constexpr size_t kPrefixSize = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  const uint64_t requested = data[1] | data[2] << 8 | data[3] << 16;
  const uint64_t unpacked_size = requested % (kMaxUnpacked + 1);
  // libFuzzer hands over a block of exactly size bytes, and the output is a
  // block of exactly unpacked_size, so a read or write past either is caught.
  uint8_t* output = static_cast<uint8_t*>(malloc(unpacked_size == 0 ? 1 : unpacked_size));
  NodePtr input = memory_node(data + kPrefixSize, size - kPrefixSize);
  NodePtr lzma2 = input ? lzma2_node(data[0], unpacked_size, input.get()) : NodePtr();
  if (output != nullptr && lzma2) (void)node_pull_exactly(lzma2.get(), output, unpacked_size);
  free(output);
  return 0;
}
