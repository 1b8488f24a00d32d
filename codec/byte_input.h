// The input side of a streaming decoder: bytes pulled from the node before
// it into a small buffer the decoder reads from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/coder_node.h"

inline constexpr size_t kByteInputCapacity = 0x10000;

struct ByteInput {
  CoderNode* source;
  uint64_t total;  // every byte the source gives
  uint64_t taken;  // from the source so far
  uint8_t* buffer;
  size_t start;  // the unread bytes are buffer[start, end)
  size_t end;

  size_t available() const { return end - start; }
  const uint8_t* data() const { return buffer + start; }
  void consume(size_t count) { start += count; }
  // Every byte is in the buffer or already read.
  bool source_done() const { return taken == total; }
  // Every byte is read.
  bool exhausted() const { return start == end && taken == total; }
  // How many bytes have been read.
  uint64_t consumed() const { return taken - available(); }
};

// An input of every byte source gives, with a buffer of its own.
[[nodiscard]] int byte_input_from_source(ByteInput* input, CoderNode* source);
void byte_input_free(ByteInput* input);
// Pulls until at least wanted bytes are buffered or the source has given
// everything; a source that ends before total is a failure.
[[nodiscard]] int byte_input_fill(ByteInput* input, size_t wanted);
// Reads and drops whatever remains, so that the stages before run their end
// checks.
[[nodiscard]] int byte_input_drain(ByteInput* input);
