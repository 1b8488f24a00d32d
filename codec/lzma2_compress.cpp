#include "codec/lzma2_compress.h"

#include "codec/lzma2_block.h"
#include "codec/lzma_compress.h"
#include "ground/last_error.h"
#include "ground/progress.h"
#include "ground/run_jobs.h"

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

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

void code_block_job(void* context, UINTN index) {
  lzma2_code_block(&static_cast<Lzma2BlockCoder*>(context)[index]);
}

// Block b is in slot b % count from its read until it is written: the
// blocks read and not yet written are coded while the next is read.
struct Pipeline {
  BlockSlots* slots;
  JobRunner* jobs;
  uint64_t block;   // the size of every block but the last
  uint64_t length;
  uint64_t read;     // blocks read and started
  uint64_t written;  // blocks written
  uint64_t done;     // their input bytes
};

[[nodiscard]] int start_block(ISeqInStream* input, Pipeline* line) {
  const uint64_t k = line->read % line->slots->count;
  const uint64_t size = smaller(line->block, line->length - line->read * line->block);
  if (read_block(input, line->slots->inputs[k], size) != 0 ||
      lzma2_block_prepare(&line->slots->coders[k], line->slots->inputs[k], size) != 0)
    return 1;
  jobs_start(line->jobs, k);
  ++line->read;
  return 0;
}

// The progress while the oldest block is coded: what is written and what
// the jobs in flight have coded.
int watch_jobs(const Pipeline& line) {
  uint64_t done = line.done;
  for (uint64_t b = line.written; b < line.read; ++b) {
    const Lzma2BlockCoder& coder = line.slots->coders[b % line.slots->count];
    done += __atomic_load_n(&coder.coded, __ATOMIC_RELAXED);
  }
  return progress_step(done);
}

// Waits for the oldest block; Ctrl-C asks every job to stop.
void wait_oldest(const Pipeline& line) {
  const uint64_t k = line.written % line.slots->count;
  bool stopped = false;
  while (!jobs_ended(line.jobs, k)) {
    if (!stopped && watch_jobs(line) != 0) {
      jobs_stop(line.jobs);
      stopped = true;
    }
    jobs_wait(line.jobs);
  }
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
  // Closed before the slots it codes: on every return no job runs.
  JobRunner jobs;
  jobs_open(&jobs, code_block_job, slots.coders, slots.count);
  // Said where blocks could be coded at once, before and after each block.
  bool said = blocks < 2 || threads == 1;
  say_fallback(&said);
  Pipeline line{&slots, &jobs, block, length, 0, 0, 0};
  while (line.written < blocks) {
    while (line.read < blocks && line.read - line.written < slots.count) {
      if (start_block(input, &line) != 0) return 1;
    }
    wait_oldest(line);
    say_fallback(&said);
    const Lzma2BlockCoder& coder = slots.coders[line.written % slots.count];
    if (write_block(output, coder) != 0) return 1;
    line.done += coder.input_size;
    ++line.written;
    if (progress_step(line.done) != 0) return 1;
  }
  if (read_end(input) != 0) return 1;
  const uint8_t end = kLzma2EndOfStream;
  return output->Write(output, &end, 1) == 1 ? 0 : 1;
}
