#include "codec/branch_node.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

constexpr size_t kFilterBufferSize = 0x10000;

// buffer[start, final) is ready, buffer[final, end) waits for the bytes
// after it.
struct BranchNode {
  CoderNode base;
  CoderNode* input;
  BranchFilter filter;
  uint8_t* buffer;
  size_t start;
  size_t final;
  size_t end;
  uint64_t taken;  // from the input so far
  uint64_t given;
};

size_t smaller(uint64_t a, size_t b) { return a < b ? static_cast<size_t>(a) : b; }

// Moves the waiting bytes to the front and appends more from the input;
// at the input's end the waiting bytes are final as they are.
int refill(BranchNode* node) {
  const size_t waiting = node->end - node->final;
  memmove(node->buffer, node->buffer + node->final, waiting);
  node->start = 0;
  node->final = 0;
  node->end = waiting;
  // One piece of the input is enough to go on with.
  if (node->end < kFilterBufferSize && node->taken < node->input->size) {
    size_t got = 0;
    if (node_pull(node->input, node->buffer + node->end,
                  smaller(node->input->size - node->taken, kFilterBufferSize - node->end),
                  &got) != 0) {
      return 1;
    }
    if (got == 0) return fail("a coder's input stream ended before its size");
    node->end += got;
    node->taken += got;
  }
  if (node->taken == node->input->size) {
    node->final = node->end;
    // The bytes at the end, too few for an instruction, stay as they are.
    (void)branch_filter_decode(&node->filter, node->buffer, node->end);
  } else {
    node->final = branch_filter_decode(&node->filter, node->buffer, node->end);
  }
  return 0;
}

int pull_branch(CoderNode* base, uint8_t* out, size_t capacity, size_t* produced) {
  BranchNode* node = node_record<BranchNode>(base);
  while (node->start == node->final && node->given < base->size) {
    if (refill(node) != 0) return 1;
  }
  const size_t count = smaller(node->final - node->start, capacity);
  memcpy(out, node->buffer + node->start, count);
  node->start += count;
  node->given += count;
  *produced = count;
  return 0;
}

void free_branch(CoderNode* base) {
  free(node_record<BranchNode>(base)->buffer);
  free(base);
}

constexpr CoderKind kBranchKind{pull_branch, free_branch};

}  // namespace

NodePtr branch_node(BranchArch arch, uint32_t start_offset, uint64_t size, CoderNode* input) {
  NodePtr base = new_node<BranchNode>(&kBranchKind, size);
  if (!base) return base;
  BranchNode* node = node_record<BranchNode>(base.get());
  node->input = input;
  branch_filter_init(&node->filter, arch, start_offset);
  node->buffer = static_cast<uint8_t*>(malloc(kFilterBufferSize));
  if (node->buffer == nullptr) return node_allocation_failed();
  return base;
}
