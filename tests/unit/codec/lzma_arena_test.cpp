// The encoder's arena: pieces in order, only the last taken back, nothing
// past its end; sized from the settings, it holds a whole encoder, and a
// piece less does not.
#include <gtest/gtest.h>

#include "codec/lzma2_block.h"
#include "codec/lzma_arena.h"
#include "codec/lzma_compress.h"
#include "ground/last_error.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::text_bytes;

// Calls go through the function pointers of the arena's allocator, with the allocator's own
// address as first argument, the way the LZMA library calls an ISzAlloc. The destructor frees the
// arena even when an ASSERT leaves the test early.
struct Arena {
  LzmaArena arena;
  explicit Arena(size_t size) : arena(lzma_arena_make(size)) {}
  ~Arena() { lzma_arena_free(&arena); }
  void* take(size_t size) { return arena.allocator.Alloc(&arena.allocator, size); }
  void give(void* piece) { arena.allocator.Free(&arena.allocator, piece); }
};

TEST(CodecLzmaArena, PiecesInOrderOnlyTheLastGivenBackNothingPastTheEnd) {
  Arena a(1024);
  ASSERT_NE(a.arena.base, nullptr);
  auto* first = static_cast<uint8_t*>(a.take(100));
  auto* second = static_cast<uint8_t*>(a.take(1));
  EXPECT_EQ(first, a.arena.base);
  EXPECT_EQ(second - first, 128);  // aligned to 64
  a.give(first);                   // not the last: stays taken
  EXPECT_EQ(static_cast<uint8_t*>(a.take(1)), first + 192);
  // The three pieces take 128 + 64 + 64 = 256 bytes, so 768 are left. 769 must be refused, and the
  // refusal must take nothing, or the 768 asked for next would not fit.
  EXPECT_EQ(a.take(1024 - 256 + 1), nullptr);
  void* last = a.take(1024 - 256);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(a.take(1), nullptr);
  a.give(last);
  EXPECT_EQ(a.take(1024 - 256), last);
  EXPECT_EQ(a.take(SIZE_MAX), nullptr);  // no wrap past the end
}

// Zeroed at the start and freed by the destructor, so a failed ASSERT between setup and the end of
// a round still gives the memory back.
struct Coder {
  Lzma2BlockCoder coder{};
  ~Coder() { lzma2_block_free(&coder); }
};

TEST(CodecLzmaArena, SizedFromTheSettingsItHoldsTheEncoderAndAPieceLessDoesNot) {
  const Bytes data = text_bytes(256 << 10, 11);
  for (const uint64_t length : {uint64_t{1000}, uint64_t{data.size()}, uint64_t{64} << 20}) {
    SCOPED_TRACE(length);
    const CLzmaEncProps props = lzma_encoder_properties(length);
    size_t size = 0;
    ASSERT_EQ(lzma_encoder_arena_size(props, &size), 0);
    // With the 64 MiB length the settings are for more input than there is, so the block stops at
    // the 256 KiB of data.
    const uint64_t block = data.size() < length ? data.size() : length;
    Coder fits;
    ASSERT_EQ(lzma2_block_setup(&fits.coder, props, lzma2_block_capacity(block), size), 0);
    ASSERT_EQ(lzma2_block_prepare(&fits.coder, data.data(), block), 0);
    // Read after prepare and before coding: prepare has to make every allocation, so that the job
    // itself cannot run out of memory.
    const size_t used = fits.coder.arena.used;
    lzma2_code_block(&fits.coder);
    EXPECT_EQ(fits.coder.result, SZ_OK);
    EXPECT_EQ(fits.coder.coded, block);
    EXPECT_EQ(fits.coder.arena.used, used) << "the job took memory";
    EXPECT_EQ(used, size);
    // Another block after it takes nothing more either.
    ASSERT_EQ(lzma2_block_prepare(&fits.coder, data.data(), block / 2), 0);
    EXPECT_EQ(fits.coder.arena.used, used);

    // 64 bytes is one alignment step of the arena, the least by which its size can fall short.
    Coder short_one;
    const int setup = lzma2_block_setup(&short_one.coder, props, lzma2_block_capacity(block),
                                        size - 64);
    // Either call may be the one that fails; prepare runs only if setup succeeded, and both must
    // leave the same message.
    EXPECT_NE(setup == 0 ? lzma2_block_prepare(&short_one.coder, data.data(), block) : setup, 0);
    EXPECT_STREQ(last_error_text(), "Tarnel: out of memory for the LZMA2 encoder");
  }
}

}  // namespace
