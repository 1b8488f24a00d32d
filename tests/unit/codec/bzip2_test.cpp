// The BZip2 decoder against the bzip2 program's streams (one or several in
// a row, every level's block size, long runs) and damaged streams.
#include <gtest/gtest.h>

#include <string>

#include "codec/bzip2_decoder.h"
#include "unit/support/step_driver.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::StepOutcome;

// A refused stream comes back as an outcome with ok false and the decoder's message, so the tests
// can compare that text. The lambdas hold the decoder by reference, so it has to stay alive until
// drive_steps returns.
StepOutcome bunzip(const Bytes& packed, uint32_t seed) {
  Bzip2Decoder decoder;
  bzip2_decoder_init(&decoder);
  const StepOutcome outcome =
      test_support::drive_steps([&](DecodeStep* s) { return bzip2_decode_step(&decoder, s); },
                                [&] { return bzip2_finished(&decoder); }, packed, seed);
  bzip2_decoder_free(&decoder);
  return outcome;
}

Bytes bzip2_program(const Bytes& data, int level) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in", data);
  // The / binds tighter than +, so each path is built before it is joined to the text. With -c the
  // program writes to its standard output, which the shell sends to "out"; without it, "in" would
  // be replaced by a file of another name.
  const std::string command =
      "bzip2 -c -" + std::to_string(level) + " '" + dir / "in" + "' > '" + dir / "out" + "'";
  // ASSERT_TRUE cannot be used here, since it returns no value from a function that must return
  // one. After a failed command the test is marked failed and goes on.
  EXPECT_TRUE(test_support::run_shell(command)) << command;
  return test_support::read_file(dir / "out");
}

// Each run is 1 to 700 bytes of 0, 1 or 2, from a fixed starting state, so every call gives the
// same bytes. BZip2 first packs a run as four bytes and a count of up to 255, 259 bytes at most,
// so a run of 700 needs three such groups (259, 259 and 182).
Bytes runs(size_t size) {
  Bytes out;
  uint32_t state = 7;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out.insert(out.end(), 1 + (state >> 8) % 700, static_cast<uint8_t>(state >> 24) % 3);
  }
  // The last run may pass the wanted size and is cut here.
  out.resize(size);
  return out;
}

TEST(Bzip2Decoder, StreamsOfTheBzip2ProgramInAnyPieces) {
  const Bytes text = test_support::text_bytes(250000, 1);
  const Bytes random = test_support::random_bytes(120000, 2);
  const Bytes long_runs = runs(300000);
  const Bytes one_byte{0x41};
  for (const Bytes* data : {&text, &random, &long_runs, &one_byte}) {
    // Level 1 has blocks of 100,000 bytes and level 9 of 900,000, so the random data spans more
    // than one block at level 1 but fits in one at level 9.
    for (int level : {1, 9}) {
      const Bytes packed = bzip2_program(*data, level);
      for (uint32_t seed : {0u, 4u}) {
        const StepOutcome outcome = bunzip(packed, seed);
        ASSERT_TRUE(outcome.ok) << "level " << level << ": " << outcome.message;
        EXPECT_TRUE(outcome.data == *data) << "level " << level << " seed " << seed;
        EXPECT_EQ(outcome.unused, 0u);
      }
    }
  }
}

TEST(Bzip2Decoder, StreamsInARowAndAnEmptyOne) {
  const Bytes a = test_support::text_bytes(1000, 3);
  const Bytes b = runs(5000);
  // Each stream has its own header, so the block size changes twice on the way. The empty stream
  // in the middle has no block and must neither end the decoding nor add a byte.
  const Bytes packed = concat(concat(bzip2_program(a, 9), bzip2_program({}, 1)), bzip2_program(b, 2));
  const StepOutcome outcome = bunzip(packed, 9);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_TRUE(outcome.data == concat(a, b));
}

TEST(Bzip2Decoder, DamagedStreamsAreRefused) {
  const Bytes good = bzip2_program(test_support::text_bytes(20000, 5), 9);
  struct Bad {
    const char* name;
    size_t at;  // the byte changed (or the size it is cut to)
    uint8_t xor_mask;
    const char* message;
  };
  // The offsets follow the format: "BZh" and the level digit at 0 to 3, the block signature at 4
  // to 9, the block CRC at 10 to 13, then the randomised flag as the top bit of byte 14. For the
  // level, '9' (0x39) xor 0x09 gives '0' (0x30), just below the lowest valid digit.
  const Bad cases[] = {
      {"signature", 0, 0x01, "invalid BZip2 data: no stream signature"},
      {"level 0", 3, 0x09, "invalid BZip2 data: no stream signature"},
      {"block signature", 5, 0x10, "invalid BZip2 data: a block without its signature"},
      {"block CRC", 12, 0x01, "BZip2 block CRC mismatch"},
      {"randomised block", 14, 0x80, "invalid BZip2 data: a randomised block (not supported)"},
      {"cut short", 100, 0, "invalid BZip2 data: the stream ends early"},
      {"cut before the stream CRC", good.size() - 2, 0, "invalid BZip2 data: the stream ends early"},
  };
  for (const Bad& bad : cases) {
    Bytes packed = good;
    // A mask of 0 would change nothing, so it marks the cases that cut the stream. The cut must
    // lie below the stream's size, since resize would otherwise add zeros.
    if (bad.xor_mask == 0) {
      packed.resize(bad.at);
    } else {
      packed[bad.at] ^= bad.xor_mask;
    }
    const StepOutcome outcome = bunzip(packed, 0);
    EXPECT_FALSE(outcome.ok) << bad.name;
    EXPECT_EQ(outcome.message, bad.message) << bad.name;
  }
  // An empty stream is the header, the end signature and the CRC 0.
  Bytes empty = bzip2_program({}, 9);
  // 4 bytes of header, 6 of end signature and 4 of CRC, with no padding, so byte 13 is the CRC's
  // last and the change below gives a stored CRC of 1 against the computed 0.
  ASSERT_EQ(empty.size(), 14u);
  empty[13] ^= 1;
  EXPECT_EQ(bunzip(empty, 0).message, "BZip2 stream CRC mismatch");
}

TEST(Bzip2Decoder, EveryDamagedByteIsRefused) {
  const Bytes good = bzip2_program(test_support::text_bytes(3000, 6), 9);
  // The last byte's low bits pad the stream CRC out to a whole byte.
  for (size_t at = 0; at + 1 < good.size(); ++at) {
    Bytes packed = good;
    packed[at] ^= 0x24;
    EXPECT_FALSE(bunzip(packed, 0).ok) << at;
  }
}

}  // namespace
