// 7zAES decoding as a coder node. Its input is whole blocks; the node hands
// out its unpack size and drops the padding of the last block.
#pragma once

#include <stdint.h>

#include "codec/aes256.h"
#include "codec/coder_node.h"

// Wipes key once the cipher holds it. An input that is not the unpack size
// rounded up to whole blocks is refused; an empty owner once the failure is
// recorded.
[[nodiscard]] NodePtr aes_node(uint8_t key[kAes256KeySize], const uint8_t iv[kAesBlockSize],
                               uint64_t size, CoderNode* input);
