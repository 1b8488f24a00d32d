// One coder of a chain, pulled by the one it feeds. Each kind of coder is a
// small record of its own that begins with a CoderNode and answers to one
// pair of functions (and lends what it holds whole, where it does), so that
// a new method is one more kind, nothing more.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/owners.h"

struct CoderNode;

// The CRC-32 of exactly the bytes one lend gave, where the node had it
// already (from the job that decoded them, say).
struct LentCrc {
  bool known;
  uint32_t value;
};

struct CoderKind {
  // Hands out at most capacity bytes; 0 only once the node has ended, its
  // end checked. A failure is recorded.
  int (*pull)(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced);
  // Releases the node and everything it holds.
  void (*release)(CoderNode* node);
  // Optional: lends at most capacity bytes the node holds (*data keeps them
  // until the next call on the node) as a pull would hand them out; 0 bytes
  // when the next ones can only be pulled. crc (null: not wanted) is known
  // only where the node has it.
  int (*lend)(CoderNode* node, size_t capacity, const uint8_t** data, size_t* produced,
              LentCrc* crc) = nullptr;
};

struct CoderNode {
  const CoderKind* kind;
  uint64_t size;  // every byte it gives
};

struct CoderNodeDeleter {
  void operator()(CoderNode* node) const { node->kind->release(node); }
};
using NodePtr = Owner<CoderNode, CoderNodeDeleter>;

[[nodiscard]] inline int node_pull(CoderNode* node, uint8_t* out, size_t capacity,
                                   size_t* produced) {
  *produced = 0;
  return node->kind->pull(node, out, capacity, produced);
}

// The node's next bytes, lent where it can (up to capacity), else pulled
// into buffer until it holds buffer_size (or capacity) or the node ends;
// *data points at them. crc (null: not wanted) is known where they were lent
// with it.
[[nodiscard]] int node_lend(CoderNode* node, uint8_t* buffer, size_t buffer_size,
                            size_t capacity, const uint8_t** data, size_t* produced,
                            LentCrc* crc);

// Records that a node could not be allocated; an empty owner.
NodePtr node_allocation_failed();

// A new zeroed node of type Node (a record that begins with CoderNode) of
// the given kind and size, or an empty owner once the failure is recorded.
template <typename Node>
NodePtr new_node(const CoderKind* kind, uint64_t size) {
  static_assert(offsetof(Node, base) == 0, "a node record begins with its CoderNode");
  Node* node = static_cast<Node*>(calloc(1, sizeof(Node)));
  if (node == nullptr) return node_allocation_failed();
  node->base.kind = kind;
  node->base.size = size;
  return NodePtr(&node->base);
}

// The record a node of type Node is the base of.
template <typename Node>
Node* node_record(CoderNode* node) {
  return reinterpret_cast<Node*>(node);
}

// Releases a node made by new_node whose record holds nothing else.
void free_node_record(CoderNode* node);

// Pulls the node until it ends into out, which it must fill exactly: the
// last pull checks every end behind it.
[[nodiscard]] int node_pull_exactly(CoderNode* node, uint8_t* out, uint64_t size);

// A node that lends size bytes in memory (they must outlive it).
[[nodiscard]] NodePtr memory_node(const uint8_t* data, uint64_t size);
