/*
 * Runs the LZMA2 block encoder over a byte vector by standing in for its streams: the encoder
 * calls back to pull input pieces and to append packed bytes, and the result code, dictionary byte
 * and stream are returned together.
 */
#include "unit/support/lzma2_blocks.h"

#include <string.h>

#include "codec/lzma2_compress.h"

namespace test_support {
namespace {

constexpr size_t kUnevenPiece = 77777;

// The reader stays first, since the callback casts the pointer it gets to the whole struct.
struct MemoryInput {
  ISeqInStream reader;
  const Bytes* data;
  size_t at;
};

SRes read_memory(void* object, void* buffer, size_t* size) {
  auto* input = static_cast<MemoryInput*>(object);
  // For 200000 bytes and large requests the pieces are 77777, 77777 and 44446, then 0 for the end.
  size_t piece = *size < kUnevenPiece ? *size : kUnevenPiece;
  if (piece > input->data->size() - input->at) piece = input->data->size() - input->at;
  if (piece != 0) memcpy(buffer, input->data->data() + input->at, piece);  // data() may be null
  input->at += piece;
  *size = piece;
  return SZ_OK;
}

struct MemoryOutput {
  ISeqOutStream writer;
  Bytes bytes;
};

size_t write_memory(void* object, const void* data, size_t size) {
  auto* output = static_cast<MemoryOutput*>(object);
  const auto* bytes = static_cast<const uint8_t*>(data);
  output->bytes.insert(output->bytes.end(), bytes, bytes + size);
  return size;
}

}  // namespace

EncodedBlocks encode_lzma2_blocks(const Bytes& data, uint64_t threads) {
  MemoryInput input{{read_memory}, &data, 0};
  MemoryOutput output{{write_memory}, {}};
  EncodedBlocks out{};
  out.result = lzma2_encode_blocks(&input.reader, &output.writer, data.size(), threads,
                                   &out.dictionary_byte);
  out.stream = output.bytes;
  return out;
}

}  // namespace test_support
