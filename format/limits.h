// The program's fixed limits, in one place.
#pragma once

#include <stdint.h>

inline constexpr uint64_t kMaxHeaderSize = 0x2000000;  // 32 MiB: the header a writes
// What a folder's decoding holds whole: BCJ2's CALL and JUMP streams.
inline constexpr uint64_t kMaxHeldStreams = 0x8000000;  // 128 MiB
// The largest packed stream lzma_compress can produce from a buffer. The
// streaming writer of a has no such bound.
inline constexpr uint64_t kMaxPackedSize = 0x9010000;
