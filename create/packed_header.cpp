/*
 * Describes where the stored header lies, choosing between a plain copy, a packed, an encrypted,
 * and a packed and encrypted stream by which of lzma and names are given.
 */
#include "create/packed_header.h"

namespace {

// The cipher ends with a zero-filled block.
uint64_t encrypted_size(uint64_t size) {
  // Rounds up to whole blocks: 0 stays 0, 1 and 16 give 16, 17 gives 32.
  return (size + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

}  // namespace

int describe_header(ByteBuffer* next, uint64_t pack_position, const ByteBuffer& header,
                    uint32_t crc, const FolderCoder* lzma, uint64_t lzma_size,
                    const StreamCipher* names) {
  if (names == nullptr) {
    if (lzma == nullptr) return buffer_append(next, header.data, header.size);
    return write_packed_header_info(next, pack_position, lzma_size, *lzma, header.size, nullptr,
                                    crc);
  }
  CipherStage stage = stream_cipher_stage(names);
  // Packing comes before encryption, so the cipher's plain bytes are the packed ones when there is
  // an lzma coder.
  stage.plain_size = lzma != nullptr ? lzma_size : header.size;
  const uint64_t stored = encrypted_size(stage.plain_size);
  // Without packing, AES is the only coder and takes the main coder's place.
  if (lzma == nullptr) {
    return write_packed_header_info(next, pack_position, stored, stage.coder, header.size,
                                    nullptr, crc);
  }
  return write_packed_header_info(next, pack_position, stored, *lzma, header.size, &stage, crc);
}

uint64_t header_cost(uint64_t stored, const ByteBuffer& next, const StreamCipher* names) {
  return (names != nullptr ? encrypted_size(stored) : stored) + next.size;
}
