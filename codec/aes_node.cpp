/*
 * Serves decrypted bytes through the pull interface of a coder node. aes_node checks the sizes and
 * sets up cipher and input; a pull then runs decoder steps, filling the input on demand, until
 * some plaintext comes out. Output stops at the node's size, and the next pull drains what is left
 * of the input.
 */
#include "codec/aes_node.h"

#include "base/wipe.h"
#include "codec/aes_decoder.h"
#include "codec/byte_input.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

struct AesNode {
  CoderNode base;
  AesDecoder decoder;
  ByteInput input;
  uint64_t produced;
};

// The padding is in the last block: what the decoder holds of it and the
// input not yet read are dropped, and the input pulled to its end.
int finish(AesNode* aes) {
  aes->decoder.held_start = aes->decoder.held_end;
  aes->input.consume(aes->input.available());
  return byte_input_drain(&aes->input);
}

int pull_aes(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  AesNode* aes = node_record<AesNode>(node);
  // *produced must be zero on entry; otherwise the loop is skipped and nothing is decoded.
  while (*produced == 0 && aes->produced < node->size) {
    const uint64_t left = node->size - aes->produced;
    DecodeStep step{};
    step.in = aes->input.data();
    step.in_size = aes->input.available();
    step.in_end = aes->input.source_done();
    step.out = out;
    step.out_size = left < capacity ? static_cast<size_t>(left) : capacity;
    if (aes_decode_step(&aes->decoder, &step) != 0) return 1;
    aes->input.consume(step.in_used);
    *produced = step.out_used;
    aes->produced += step.out_used;
    if (step.out_used > 0 || step.in_used > 0) continue;
    if (!step.needs_input) return fail("AES-256 stream ended before its unpack size");
    if (byte_input_fill(&aes->input, aes->input.available() + kAesBlockSize) != 0) return 1;
  }
  // Nothing produced here means the unpack size has been reached, which for a size of zero is the
  // first pull.
  if (*produced == 0 && finish(aes) != 0) return 1;
  return 0;
}

void release_aes(CoderNode* node) {
  AesNode* aes = node_record<AesNode>(node);
  aes_decoder_free(&aes->decoder);
  byte_input_free(&aes->input);
  // Comes after the two frees because it erases the fields they work from.
  wipe(aes, sizeof(*aes));
  free(aes);
}

constexpr CoderKind kAesKind{pull_aes, release_aes};

}  // namespace

NodePtr aes_node(uint8_t key[kAes256KeySize], const uint8_t iv[kAesBlockSize], uint64_t size,
                 CoderNode* input) {
  // A size of 20 rounds up to 32. Near 2^64 the addition wraps to a small number, which the test
  // padded < size catches.
  const uint64_t padded = (size + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
  if (input->size != padded || padded < size) {
    wipe(key, kAes256KeySize);
    set_error("AES-256 stream of a size that is not its unpack size in whole blocks");
    return NodePtr();
  }
  NodePtr node = new_node<AesNode>(&kAesKind, size);
  if (!node) {
    wipe(key, kAes256KeySize);
    return node;
  }
  AesNode* aes = node_record<AesNode>(node.get());
  aes_decoder_init(&aes->decoder, key, iv);
  if (byte_input_from_source(&aes->input, input) != 0) return NodePtr();
  return node;
}
