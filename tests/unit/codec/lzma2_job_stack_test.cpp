// What a block job needs of its stack at its deepest: the firmware runs it
// on an application processor, whose stack the firmware sizes (OVMF gives
// each 32 KiB), with no guard below it. Not a Codec* suite: it reads a
// stack its thread left, which valgrind's run of those suites would flag.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>

#include "codec/lzma2_block.h"
#include "codec/lzma_arena.h"
#include "codec/lzma_compress.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::random_bytes;
using test_support::text_bytes;

constexpr size_t kThreadStack = 256 * 1024;
constexpr uint8_t kPaint = 0xA5;
// Half of the smallest processor stack the firmware gives.
constexpr size_t kJobStackBudget = 16 * 1024;

struct StackRun {
  Lzma2BlockCoder* coder;
  uintptr_t entry;  // the stack pointer, near enough, as the job starts
};

__attribute__((noinline)) void* run_job(void* argument) {
  auto* run = static_cast<StackRun*>(argument);
  volatile uint8_t here = 0;
  run->entry = reinterpret_cast<uintptr_t>(&here);
  lzma2_code_block(run->coder);
  return nullptr;
}

size_t deepest_use(Lzma2BlockCoder* coder) {
  auto* stack = static_cast<uint8_t*>(aligned_alloc(4096, kThreadStack));
  memset(stack, kPaint, kThreadStack);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kThreadStack);
  StackRun run{coder, 0};
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attributes, run_job, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  size_t untouched = 0;
  while (untouched < kThreadStack && stack[untouched] == kPaint) ++untouched;
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(stack) + untouched;
  free(stack);
  return run.entry > lowest ? run.entry - lowest : 0;
}

TEST(Lzma2JobStack, FitsWellInsideAProcessorStackOfTheFirmware) {
  // Text (long matches), noise (stored chunks) and both in one block.
  Bytes data = text_bytes(3 << 20, 12);
  const Bytes noise = random_bytes(1 << 20, 13);
  data.insert(data.end(), noise.begin(), noise.end());
  const CLzmaEncProps props = lzma_encoder_properties(data.size());
  size_t arena = 0;
  ASSERT_EQ(lzma_encoder_arena_size(props, &arena), 0);
  Lzma2BlockCoder coder{};
  ASSERT_EQ(lzma2_block_setup(&coder, props, lzma2_block_capacity(data.size()), arena), 0);
  ASSERT_EQ(lzma2_block_prepare(&coder, data.data(), data.size()), 0);
  const size_t used = deepest_use(&coder);
  EXPECT_EQ(coder.result, SZ_OK);
  lzma2_block_free(&coder);
  std::printf("a block job's deepest stack: %zu bytes\n", used);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(used, kJobStackBudget);
#endif
  EXPECT_GT(used, 0u);
}

}  // namespace
