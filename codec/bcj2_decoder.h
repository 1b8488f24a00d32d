// BCJ2 (7z method 0303011B): x86 code whose CALL and JUMP targets were moved
// out into streams of their own as absolute big-endian addresses, with a
// range-coded bit per E8, E9 or 0F 8x opcode saying whether it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"
#include "platform/owners.h"

// The decoder piece by piece: the main and range-coded streams pulled from
// their nodes as they are needed, the CALL and JUMP streams (small) whole in
// memory, owned by the node. It gives exactly output_size bytes; the pull
// that hands out the last byte also reads the main and range streams to
// their ends (their bytes are not used, but the nodes that make them check
// how they end). Bytes left over in CALL and JUMP are ignored.
[[nodiscard]] NodePtr bcj2_node(CoderNode* main, CoderNode* range, HeapPtr<uint8_t> call,
                                uint64_t call_size, HeapPtr<uint8_t> jump, uint64_t jump_size,
                                uint64_t output_size);
