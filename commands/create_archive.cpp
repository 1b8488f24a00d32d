#include "commands/create_archive.h"

#include "codec/crc32.h"
#include "codec/lzma_compress.h"
#include "create/collect_tree.h"
#include "create/header_writer.h"
#include "create/input_set.h"
#include "format/byte_buffer.h"
#include "format/format.h"
#include "fs/output_file.h"
#include "fs/separators.h"
#include "ground/endian.h"
#include "ground/last_error.h"
#include "platform/owners.h"

namespace {

// The last component of the input path without its trailing separators;
// a malloc string, or null after set_error.
[[nodiscard]] char* root_name_of(const char* input_path) {
  size_t end = strlen(input_path);
  while (end != 0 && is_path_separator(input_path[end - 1])) --end;
  if (end == 0) {
    set_error("cannot archive a volume root");
    return nullptr;
  }
  size_t start = end;
  while (start != 0 && !is_path_separator(input_path[start - 1])) --start;
  char* root = static_cast<char*>(malloc(end - start + 1));
  if (root == nullptr) {
    set_error("out of memory while reading input path");
    return nullptr;
  }
  memcpy(root, input_path + start, end - start);
  root[end - start] = '\0';
  return root;
}

[[nodiscard]] int collect_input(InputSet* set, const char* archive_path, const char* input_path) {
  HeapPtr<char> root(root_name_of(input_path));
  if (!root) return 1;
  set->archive_path = archive_path;
  if (collect_tree(set, input_path, root.get()) != 0) return 1;
  // The walk skips the archive path, so this is an input path naming the
  // archive itself: writing would replace that file with an empty archive.
  if (set->entry_count == 0) return fail("input path is the archive path");
  return 0;
}

void build_signature_header(uint8_t out[kSignatureHeaderSize], uint64_t packed_size,
                            const ByteBuffer& header) {
  memcpy(out, kSignature, sizeof(kSignature));
  out[kMajorVersionOffset] = kMajorVersion;
  out[kMinorVersionOffset] = kMinorVersion;
  store_le64(out + kNextHeaderOffsetOffset, packed_size);
  store_le64(out + kNextHeaderSizeOffset, header.size);
  store_le32(out + kNextHeaderCrcOffset, crc32_compute(header.data, header.size));
  store_le32(
      out + kStartHeaderCrcOffset,
      crc32_compute(out + kNextHeaderOffsetOffset, kSignatureHeaderSize - kNextHeaderOffsetOffset));
}

// Signature header, packed stream and header in one block, written at once.
[[nodiscard]] int write_archive(const char* archive_path, const uint8_t* packed,
                                uint64_t packed_size, const ByteBuffer& header) {
  uint8_t signature[kSignatureHeaderSize];
  build_signature_header(signature, packed_size, header);
  const uint64_t total = kSignatureHeaderSize + packed_size + header.size;
  HeapPtr<uint8_t> output(static_cast<uint8_t*>(malloc(total)));
  if (!output) return fail("out of memory while assembling output archive");
  memcpy(output.get(), signature, kSignatureHeaderSize);
  if (packed_size != 0) memcpy(output.get() + kSignatureHeaderSize, packed, packed_size);
  if (header.size != 0) {
    memcpy(output.get() + kSignatureHeaderSize + packed_size, header.data, header.size);
  }
  return write_output_file(archive_path, output.get(), total);
}

}  // namespace

int create_archive(const char* archive_path, const char* input_path) {
  ScopedRecord<InputSet, free_input_set> set;
  if (collect_input(set.get(), archive_path, input_path) != 0) return 1;

  uint8_t* packed_block = nullptr;
  uint64_t packed_size = 0;
  uint8_t props[kLzmaPropertySize];
  if (lzma_compress(set->data, set->data_size, &packed_block, &packed_size, props) != 0) return 1;
  HeapPtr<uint8_t> packed(packed_block);

  ScopedRecord<ByteBuffer, free_byte_buffer> header;
  if (write_header(header.get(), set.get(), packed_size, props) != 0) return 1;
  if (write_archive(archive_path, packed.get(), packed_size, *header) != 0) return 1;

  printf("Added %lu entries (%llu bytes) to %s\n", static_cast<unsigned long>(set->entry_count),
         static_cast<unsigned long long>(set->data_size), archive_path);
  return 0;
}
