/*
 * Forwards each pull to the input node, whose bytes, count and status come back unchanged.
 */
#include "codec/copy_node.h"

namespace {

struct CopyNode {
  CoderNode base;
  // Borrowed: releasing this node frees only its own record.
  CoderNode* input;
};

int pull_copy(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  return node_pull(node_record<CopyNode>(node)->input, out, capacity, produced);
}

constexpr CoderKind kCopyKind{pull_copy, free_node_record};

}  // namespace

NodePtr copy_node(uint64_t size, CoderNode* input) {
  NodePtr node = new_node<CopyNode>(&kCopyKind, size);
  if (node) node_record<CopyNode>(node.get())->input = input;
  return node;
}
