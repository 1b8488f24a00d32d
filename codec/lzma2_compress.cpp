#include "codec/lzma2_compress.h"

#include "codec/lzma2_block.h"
#include "codec/lzma_compress.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kBlockDictionaries = 4;

// The blocks in flight: one coder and one input block per job.
struct BlockSlots {
  Lzma2BlockCoder* coders = nullptr;
  uint8_t** inputs = nullptr;
  uint64_t count = 0;
  ~BlockSlots() {
    for (uint64_t k = 0; coders != nullptr && k < count; ++k) lzma2_block_free(&coders[k]);
    for (uint64_t k = 0; inputs != nullptr && k < count; ++k) free(inputs[k]);
    free(coders);
    free(inputs);
  }
};

[[nodiscard]] int make_slots(BlockSlots* slots, uint64_t count, uint64_t block) {
  slots->coders = static_cast<Lzma2BlockCoder*>(calloc(count, sizeof(Lzma2BlockCoder)));
  slots->inputs = static_cast<uint8_t**>(calloc(count, sizeof(uint8_t*)));
  if (slots->coders == nullptr || slots->inputs == nullptr)
    return fail("out of memory for the LZMA2 encoder");
  slots->count = count;
  for (uint64_t k = 0; k < count; ++k) {
    slots->inputs[k] = static_cast<uint8_t*>(AllocateLargeBlock(block));
    if (slots->inputs[k] == nullptr) return fail("out of memory for the LZMA2 encoder");
  }
  return 0;
}

[[nodiscard]] int read_block(ISeqInStream* input, uint8_t* block, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    size_t piece = size - done;
    // The stream recorded why it failed.
    if (input->Read(input, block + done, &piece) != SZ_OK) return 1;
    if (piece == 0) return fail("the input ended before its walked size");
    done += piece;
  }
  return 0;
}

// The read after the last byte, which lets the stream pass what follows it
// (empty files) and see its end.
[[nodiscard]] int read_end(ISeqInStream* input) {
  uint8_t byte = 0;
  size_t piece = 1;
  if (input->Read(input, &byte, &piece) != SZ_OK) return 1;
  return piece == 0 ? 0 : fail("the input went on past its walked size");
}

void code_block_job(void* context, UINTN index) {
  lzma2_code_block(&static_cast<Lzma2BlockCoder*>(context)[index]);
}

[[nodiscard]] int write_block(ISeqOutStream* output, const Lzma2BlockCoder& coder) {
  if (coder.result == SZ_ERROR_PROGRESS)
    return progress_interrupted() != 0 ? 1 : fail("LZMA compression failed");
  if (coder.result != SZ_OK) return fail("LZMA compression failed");
  // The stream recorded why it failed.
  return output->Write(output, coder.output, coder.output_size) == coder.output_size ? 0 : 1;
}

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

uint64_t lzma2_block_size(uint64_t length) {
  return kBlockDictionaries * lzma_dictionary_size(length);
}

int lzma2_encode_blocks(ISeqInStream* input, ISeqOutStream* output, uint64_t length,
                        uint64_t threads, uint8_t* dictionary_byte) {
  const CLzmaEncProps props = lzma_encoder_properties(length);
  *dictionary_byte = lzma2_dictionary_byte(props.dictSize);
  const uint64_t block = smaller(lzma2_block_size(length), length);
  const uint64_t blocks = block == 0 ? 0 : (length + block - 1) / block;
  BlockSlots slots;
  // More blocks in flight than can be coded at once would only take memory.
  threads = lzma2_jobs_at_once(threads);
  if (blocks != 0 && make_slots(&slots, smaller(threads, blocks), block) != 0) return 1;
  const uint64_t capacity = lzma2_block_capacity(block);
  for (uint64_t done = 0; done < length;) {
    uint64_t ready = 0;
    for (; ready < slots.count && done < length; ++ready) {
      const uint64_t size = smaller(block, length - done);
      if (read_block(input, slots.inputs[ready], size) != 0 ||
          lzma2_block_prepare(&slots.coders[ready], props, slots.inputs[ready], size,
                              capacity) != 0)
        return 1;
      done += size;
    }
    TarnelRunJobs(code_block_job, slots.coders, ready);
    for (uint64_t k = 0; k < ready; ++k) {
      if (write_block(output, slots.coders[k]) != 0) return 1;
    }
    if (progress_step(done) != 0) return 1;
  }
  if (read_end(input) != 0) return 1;
  const uint8_t end = kLzma2EndOfStream;
  return output->Write(output, &end, 1) == 1 ? 0 : 1;
}
