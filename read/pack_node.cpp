/*
 * Feeds one packed stream from the archive file to whoever pulls on the node. pull_pack hands out
 * buffered bytes and calls refill only once the buffer is empty; refill reads the next piece over
 * the old one and folds it into a running CRC, so no more than one piece is in memory.
 */
#include "read/pack_node.h"

#include "codec/crc32.h"
#include "format/format.h"
#include "ground/last_error.h"

namespace {

struct PackNode {
  CoderNode base;
  ArchiveFile* file;
  uint64_t offset;  // counted from the end of the signature header
  bool has_crc;
  uint32_t crc;
  uint32_t running_crc;
  uint64_t read;  // from the file so far
  uint8_t* buffer;
  size_t start;  // buffered bytes not yet given: buffer[start, end)
  size_t end;
};

size_t smaller(uint64_t a, size_t b) { return a < b ? static_cast<size_t>(a) : b; }

int refill(PackNode* node) {
  // The last piece is whatever remains: a stream of 0x50000 bytes is read as 0x40000 bytes, then
  // 0x10000.
  const size_t count = smaller(node->base.size - node->read, kPackedReadPiece);
  const uint64_t at = node->offset + node->read;
  if (node->file->read_at(kSignatureHeaderSize + at, node->buffer, count) != 0) return 1;
  node->start = 0;
  node->end = count;
  node->read += count;
  node->running_crc = crc32_update(node->running_crc, node->buffer, count);
  // Earlier pieces have been handed out by now: a mismatch holds back only the last one, so a
  // consumer can't count on the data until the stream has been pulled to its end.
  if (node->read == node->base.size && node->has_crc && node->running_crc != node->crc) {
    return fail("packed stream CRC mismatch");
  }
  return 0;
}

int pull_pack(CoderNode* base, uint8_t* out, size_t capacity, size_t* produced) {
  PackNode* node = node_record<PackNode>(base);
  // Once all is read and given, nothing is refilled and the pull succeeds with 0 bytes produced.
  if (node->start == node->end && node->read < base->size && refill(node) != 0) return 1;
  const size_t count = smaller(node->end - node->start, capacity);
  memcpy(out, node->buffer + node->start, count);
  node->start += count;
  *produced = count;
  return 0;
}

void free_pack(CoderNode* base) {
  free(node_record<PackNode>(base)->buffer);
  free(base);
}

constexpr CoderKind kPackKind{pull_pack, free_pack};

}  // namespace

NodePtr pack_node(ArchiveFile* file, const PackStream* pack) {
  NodePtr base = new_node<PackNode>(&kPackKind, pack->size);
  if (!base) return base;
  PackNode* node = node_record<PackNode>(base.get());
  node->file = file;
  node->offset = pack->offset;
  node->has_crc = pack->has_crc;
  node->crc = pack->crc;
  node->buffer = static_cast<uint8_t*>(malloc(kPackedReadPiece));
  if (node->buffer == nullptr) return node_allocation_failed();
  return base;
}
