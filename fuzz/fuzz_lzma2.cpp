// decode_lzma2 alone. Input: the dictionary byte, the unpacked size as three
// little-endian bytes (taken modulo 1 MiB + 1, so the output stays small),
// then the packed chunk stream.
#include <stddef.h>
#include <stdint.h>

#include "codec/lzma2_decoder.h"
#include "format/format.h"
#include "format/solid_folder.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kMaxUnpacked = 1u << 20;
constexpr size_t kPrefixSize = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  SolidFolder folder{};
  folder.method = kMethodLzma2;
  folder.coder_props[0] = data[0];
  const uint64_t requested = data[1] | data[2] << 8 | data[3] << 16;
  folder.unpacked_size = requested % (kMaxUnpacked + 1);
  // libFuzzer hands over a block of exactly size bytes, so a read past the
  // packed stream is caught as it is.
  folder.packed_data = data + kPrefixSize;
  folder.packed_size = size - kPrefixSize;
  // Exactly unpacked_size bytes, as decode_folder allocates them.
  folder.unpacked_data =
      static_cast<uint8_t*>(malloc(folder.unpacked_size == 0 ? 1 : folder.unpacked_size));
  if (folder.unpacked_data != nullptr) (void)decode_lzma2(&folder);
  free_solid_folder(&folder);
  return 0;
}
