// decode_encoded_header alone. Input: the next header's length as two
// little-endian bytes (cut to what follows), the next header, then the
// packed area, read from memory after a signature header's place.
#include <stddef.h>
#include <stdint.h>

#include "format/format.h"
#include "platform/owners.h"
#include "read/archive_file.h"
#include "read/encoded_header.h"

namespace {

constexpr size_t kPrefixSize = 2;

// Each piece in a block of its own size, so that a read past either one is
// caught.
uint8_t* copy_of(const uint8_t* data, size_t size) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (copy != nullptr && size > 0) memcpy(copy, data, size);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixSize) return 0;
  const size_t rest = size - kPrefixSize;
  size_t header_size = static_cast<size_t>(data[0] | data[1] << 8);
  if (header_size > rest) header_size = rest;
  const size_t area_size = rest - header_size;
  uint8_t* next_header = copy_of(data + kPrefixSize, header_size);
  uint8_t* area = static_cast<uint8_t*>(calloc(kSignatureHeaderSize + area_size, 1));
  if (area != nullptr && area_size > 0) {
    memcpy(area + kSignatureHeaderSize, data + kPrefixSize + header_size, area_size);
  }
  ArchiveFile file;
  if (next_header != nullptr && area != nullptr &&
      file.open_memory(area, kSignatureHeaderSize + area_size, "fuzz.7z") == 0) {
    uint64_t decoded_length = 0;
    const HeapPtr<uint8_t> decoded =
        decode_encoded_header(next_header, header_size, &file, area_size, &decoded_length);
    if (decoded) {
      // The whole decoded header must be readable.
      volatile uint8_t sink = decoded[decoded_length - 1];
      (void)sink;
    }
  }
  free(area);
  free(next_header);
  return 0;
}
