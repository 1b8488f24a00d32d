// A packed stream of the archive as a coder node: read from the file in
// pieces of kPackedReadPiece bytes, its CRC checked as its last byte arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"
#include "read/archive_file.h"
#include "read/streams_info.h"

inline constexpr size_t kPackedReadPiece = 0x40000;

// file must outlive the node.
[[nodiscard]] NodePtr pack_node(ArchiveFile* file, const PackStream* pack);
