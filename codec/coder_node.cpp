/*
 * Drives coder nodes through the function table of their kind. A caller either pulls a node to its
 * end or asks for its next bytes, which are lent when the kind can and otherwise gathered by pulls
 * into the caller's buffer. A failed call on a node ends the work at once with 1. The node over a
 * block of memory defined here pulls from no other node.
 */
#include "codec/coder_node.h"

#include "ground/last_error.h"
#include "platform/platform.h"

NodePtr node_allocation_failed() {
  set_error("out of memory for decompressed data");
  return NodePtr();
}

void free_node_record(CoderNode* node) { free(node); }

int node_pull_exactly(CoderNode* node, uint8_t* out, uint64_t size) {
  uint64_t done = 0;
  // Pulled until it gives nothing more: that last pull checks the ends.
  for (;;) {
    const uint64_t room = size - done;
    size_t count = 0;
    // The capacity is cut to what size_t can hold, so a larger room takes several pulls. Once out
    // is full the room is 0, and that pull still runs.
    if (node_pull(node, out + done, room > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(room),
                  &count) != 0) {
      return 1;
    }
    done += count;
    if (count == 0) break;
  }
  if (done != size) return fail("a coder's input stream ended before its size");
  return 0;
}

int node_lend(CoderNode* node, uint8_t* buffer, size_t buffer_size, size_t capacity,
              const uint8_t** data, size_t* produced, LentCrc* crc) {
  *produced = 0;
  if (crc != nullptr) crc->known = false;
  if (node->kind->lend != nullptr) {
    if (node->kind->lend(node, capacity, data, produced, crc) != 0) return 1;
    // A lend of 0 bytes is not the end: the next bytes may still have to be pulled.
    if (*produced != 0) return 0;
  }
  // Filled whole: a node's pieces may end at its chunks' ends, and each
  // write costs a firmware's file system about the same whatever its size.
  *data = buffer;
  const size_t want = capacity < buffer_size ? capacity : buffer_size;
  while (*produced < want) {
    size_t got = 0;
    if (node_pull(node, buffer + *produced, want - *produced, &got) != 0) return 1;
    // Ending short of want is no failure; *produced then tells how much came, 0 at the node's end.
    if (got == 0) break;
    *produced += got;
  }
  return 0;
}

namespace {

struct MemoryNode {
  CoderNode base;
  const uint8_t* data;
  uint64_t given;
};

int pull_memory(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  MemoryNode* memory = node_record<MemoryNode>(node);
  const uint64_t left = node->size - memory->given;
  // Compared in 64 bits before narrowing. With size 10, given 8 and capacity 4 this hands out 2,
  // then 0 from there on.
  const size_t count = left < capacity ? static_cast<size_t>(left) : capacity;
  memcpy(out, memory->data + memory->given, count);
  memory->given += count;
  *produced = count;
  return 0;
}

constexpr CoderKind kMemoryKind{pull_memory, free_node_record};

}  // namespace

NodePtr memory_node(const uint8_t* data, uint64_t size) {
  NodePtr node = new_node<MemoryNode>(&kMemoryKind, size);
  // Only the pointer is kept; given starts at 0 because new_node zeroes the record.
  if (node) node_record<MemoryNode>(node.get())->data = data;
  return node;
}
