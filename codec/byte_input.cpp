/*
 * Keeps the unread bytes in one fixed-size window between a source that is pulled and a decoder
 * that looks ahead. Filling slides those bytes to the front, then pulls until enough are buffered
 * or the source's whole size is taken. Draining discards and refills in turn, and a failure comes
 * back as 1.
 */
#include "codec/byte_input.h"

#include "ground/last_error.h"
#include "platform/platform.h"

int byte_input_from_source(ByteInput* input, CoderNode* source) {
  *input = ByteInput{};
  input->source = source;
  input->total = source->size;
  input->buffer = static_cast<uint8_t*>(malloc(kByteInputCapacity));
  if (input->buffer == nullptr) return fail("out of memory for decompressed data");
  return 0;
}

void byte_input_free(ByteInput* input) {
  free(input->buffer);
  *input = ByteInput{};
}

int byte_input_fill(ByteInput* input, size_t wanted) {
  if (wanted > kByteInputCapacity) wanted = kByteInputCapacity;
  while (input->available() < wanted && !input->source_done()) {
    if (input->start > 0) {
      memmove(input->buffer, input->buffer + input->start, input->available());
      input->end -= input->start;
      input->start = 0;
    }
    // Room cannot be zero here: fewer than wanted bytes are held and the source still owes some,
    // so an empty pull means that it ended early.
    uint64_t room = kByteInputCapacity - input->end;
    if (room > input->total - input->taken) room = input->total - input->taken;
    size_t got = 0;
    if (node_pull(input->source, input->buffer + input->end, static_cast<size_t>(room), &got) !=
        0) {
      return 1;
    }
    if (got == 0) return fail("a coder's input stream ended before its size");
    input->end += got;
    input->taken += got;
  }
  return 0;
}

int byte_input_drain(ByteInput* input) {
  while (!input->exhausted()) {
    input->start = input->end;
    if (byte_input_fill(input, 1) != 0) return 1;
  }
  return 0;
}
