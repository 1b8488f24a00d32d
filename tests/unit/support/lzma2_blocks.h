// a -m0=lzma2's block encoder run over bytes in memory, for the tests of
// the blocks and of their decoding.
#pragma once

#include <stdint.h>

#include "unit/support/test_support.h"

namespace test_support {

struct EncodedBlocks {
  int result;
  uint8_t dictionary_byte;
  Bytes stream;
};

// The input reaches the encoder in uneven pieces, as files give it.
EncodedBlocks encode_lzma2_blocks(const Bytes& data, uint64_t threads);

}  // namespace test_support
