/*
 * Opens archives from disk or memory and decodes folders or single coder streams for the tests. An
 * archive is opened and its header read into the same object, which folder decoding then takes its
 * streams from. The coder helpers wrap caller memory in input nodes, stack the decoder node on
 * them and pull an exact output size. A non-zero result or an empty owner means failure.
 */
#include "unit/support/read_road.h"

#include "codec/bcj2_decoder.h"
#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "ground/last_error.h"
#include "read/folder_stream.h"

namespace test_support {

int open_read(const char* path, OpenedArchive* opened) {
  if (opened->file.open(path) != 0) return 1;
  return read_archive_header(&opened->file, &opened->archive);
}

int open_bytes(const std::vector<uint8_t>& bytes, OpenedArchive* opened) {
  if (opened->file.open_memory(bytes.data(), bytes.size(), "memory.7z") != 0) return 1;
  return read_archive_header(&opened->file, &opened->archive);
}

HeapPtr<uint8_t> decode_whole_folder(OpenedArchive* opened, uint64_t folder) {
  const StreamsInfo* streams = &opened->archive.streams;
  HeapPtr<uint8_t> data = pull_whole_folder(&opened->file, streams, folder, kPackedReadPiece);
  const Folder* record = &streams->folders[folder];
  // The CRC is compared only when the folder record carries one.
  if (data && record->has_crc &&
      crc32_compute(data.get(), folder_unpack_size(record)) != record->crc) {
    set_error("folder CRC mismatch");
    return HeapPtr<uint8_t>();
  }
  return data;
}

namespace {

HeapPtr<uint8_t> copy_of(const uint8_t* data, uint64_t size) {
  // malloc(0) may return null, which would look like a failed allocation, so an empty stream still
  // gets one byte.
  HeapPtr<uint8_t> copy(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (copy && size > 0) memcpy(copy.get(), data, size);
  return copy;
}

}  // namespace

int bcj2_decode_buffers(const Bcj2Buffers* buffers, uint8_t* output, uint64_t output_size) {
  NodePtr main = memory_node(buffers->main, buffers->main_size);
  NodePtr range = memory_node(buffers->range, buffers->range_size);
  if (!main || !range) return 1;
  // Main and range are lent as bare pointers, while call and jump go in as owned copies. Locals
  // are destroyed in reverse order, so this node goes before the two it reads from.
  NodePtr bcj2 = bcj2_node(main.get(), range.get(), copy_of(buffers->call, buffers->call_size),
                           buffers->call_size, copy_of(buffers->jump, buffers->jump_size),
                           buffers->jump_size, output_size);
  if (!bcj2) return 1;
  return node_pull_exactly(bcj2.get(), output, output_size);
}

int lzma2_decode_buffer(const uint8_t* packed, uint64_t packed_size, uint8_t dictionary_byte,
                        uint8_t* output, uint64_t output_size) {
  NodePtr input = memory_node(packed, packed_size);
  if (!input) return 1;
  NodePtr lzma2 = lzma2_node(dictionary_byte, output_size, input.get());
  if (!lzma2) return 1;
  return node_pull_exactly(lzma2.get(), output, output_size);
}

}  // namespace test_support
