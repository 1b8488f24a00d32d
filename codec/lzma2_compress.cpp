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
    for (uint64_t k = 0; coders != nullptr && k < count; ++k) release(k);
    free(coders);
    free(inputs);
  }
  void release(uint64_t k) {
    lzma2_block_free(&coders[k]);
    free(inputs[k]);
    inputs[k] = nullptr;
  }
};

// Up to wanted slots, as many as memory holds: with room for fewer, one
// fewer still, so that the rest of the command keeps some; one at least.
[[nodiscard]] int make_slots(BlockSlots* slots, uint64_t wanted, uint64_t block,
                             const CLzmaEncProps& props) {
  size_t arena_size = 0;
  if (lzma_encoder_arena_size(props, &arena_size) != 0) return 1;
  slots->coders = static_cast<Lzma2BlockCoder*>(calloc(wanted, sizeof(Lzma2BlockCoder)));
  slots->inputs = static_cast<uint8_t**>(calloc(wanted, sizeof(uint8_t*)));
  if (slots->coders == nullptr || slots->inputs == nullptr)
    return fail("out of memory for the LZMA2 encoder");
  const uint64_t capacity = lzma2_block_capacity(block);
  for (uint64_t k = 0; k < wanted; ++k) {
    slots->count = k + 1;
    slots->inputs[k] = static_cast<uint8_t*>(AllocateLargeBlock(block));
    const int failed = slots->inputs[k] == nullptr
                           ? fail("out of memory for the LZMA2 encoder")
                           : lzma2_block_setup(&slots->coders[k], props, capacity, arena_size);
    if (failed == 0) continue;
    if (k == 0) return 1;
    const uint64_t kept = k > 1 ? k - 1 : 1;
    while (slots->count > kept) slots->release(--slots->count);
    break;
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

// The progress of a round while its blocks are coded, on the thread that
// started it.
struct RoundWatch {
  const Lzma2BlockCoder* coders;
  uint64_t count;
  uint64_t done_before;
};

int watch_round(void* context) {
  const auto* round = static_cast<const RoundWatch*>(context);
  uint64_t done = round->done_before;
  for (uint64_t k = 0; k < round->count; ++k)
    done += __atomic_load_n(&round->coders[k].coded, __ATOMIC_RELAXED);
  return progress_step(done);
}

// Says once why blocks that could be coded at once are not.
void say_fallback(bool* said) {
  const char* why = TarnelJobsFallback();
  if (why == nullptr || *said) return;
  *said = true;
  progress_clear();
  fputs(kProgramPrefix, stderr);
  fputs(why, stderr);
  fputs("\n", stderr);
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
  const uint64_t wanted = lzma2_jobs_at_once(threads);
  if (blocks != 0 && make_slots(&slots, smaller(wanted, blocks), block, props) != 0) return 1;
  // Said where blocks could be coded at once, before and after each round.
  bool said = blocks < 2 || threads == 1;
  say_fallback(&said);
  for (uint64_t done = 0; done < length;) {
    uint64_t ready = 0;
    for (; ready < slots.count && done + ready * block < length; ++ready) {
      const uint64_t size = smaller(block, length - done - ready * block);
      if (read_block(input, slots.inputs[ready], size) != 0 ||
          lzma2_block_prepare(&slots.coders[ready], slots.inputs[ready], size) != 0)
        return 1;
    }
    RoundWatch watch{slots.coders, ready, done};
    TarnelRunJobsWatched(code_block_job, slots.coders, ready, watch_round, &watch);
    say_fallback(&said);
    for (uint64_t k = 0; k < ready; ++k) {
      if (write_block(output, slots.coders[k]) != 0) return 1;
      done += slots.coders[k].input_size;
    }
    if (progress_step(done) != 0) return 1;
  }
  if (read_end(input) != 0) return 1;
  const uint8_t end = kLzma2EndOfStream;
  return output->Write(output, &end, 1) == 1 ? 0 : 1;
}
