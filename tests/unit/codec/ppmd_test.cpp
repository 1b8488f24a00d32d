// The PPMd decoder against 7zz's streams: text, binaries, runs and random
// bytes at orders 2 to 32 and memory sizes from the smallest (the model
// restarting again and again) up; and damaged streams refused.
#include <gtest/gtest.h>

#include <string>

#include "base/endian.h"
#include "codec/ppmd_decoder.h"
#include "unit/support/step_driver.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::StepOutcome;

// Both members stay empty if the archive is too short, and the properties stay empty if the coder
// is not found in the header.
struct Packed {
  Bytes properties;
  Bytes stream;
};

// 7zz's PPMd stream of data and its coder properties, out of an archive
// with a plain header: the stream runs from the signature header to it.
Packed ppmd_7zz(const Bytes& data, unsigned order, const std::string& memory) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in", data);
  const std::string command = "cd '" + dir.path() + "' && 7zz a -bd -bso0 -mhc=off -m0=PPMd:o=" +
                              std::to_string(order) + ":mem=" + memory + " out.7z in";
  EXPECT_TRUE(test_support::run_shell(command)) << command;
  const Bytes archive = test_support::read_file(dir / "out.7z");
  Packed packed;
  // A 7z archive starts with a signature header of 32 bytes; anything shorter has no offset to
  // read.
  if (archive.size() < 32) return packed;
  // The eight bytes at 12 give the header's offset, counted from the end of the signature header.
  // An offset of 1000 puts the header at 1032 and makes the stream the 1000 bytes from 32 to 1031.
  const uint64_t header_at = 32 + load_le64(archive.data() + 12);
  packed.stream.assign(archive.begin() + 32, archive.begin() + static_cast<long>(header_at));
  // The coder's entry in the header: a flag byte for a 3 byte method id with properties, PPMd's id
  // 03 04 01, and the property size 5. The five property bytes follow directly. The search works
  // only on an uncompressed header, which is why the command has -mhc=off.
  const Bytes coder = test_support::from_hex("23 03 04 01 05");
  const auto found = std::search(archive.begin() + static_cast<long>(header_at), archive.end(),
                                 coder.begin(), coder.end());
  EXPECT_TRUE(found != archive.end());
  if (found != archive.end()) packed.properties.assign(found + 5, found + 10);
  return packed;
}

// Gives a failed init and a failed step the same form, so callers check only the outcome. The
// decoder starts zeroed and is freed on both paths.
StepOutcome unppmd(const Packed& packed, uint64_t size, uint32_t seed) {
  PpmdDecoder decoder{};
  StepOutcome outcome{};
  if (ppmd_decoder_init(&decoder, packed.properties.data(),
                        static_cast<uint8_t>(packed.properties.size()), size, nullptr) != 0) {
    outcome.message = test_support::last_message();
  } else {
    outcome = test_support::drive_steps(
        [&](DecodeStep* s) { return ppmd_decode_step(&decoder, s); },
        [&] { return ppmd_finished(&decoder); }, packed.stream, seed);
  }
  ppmd_decoder_free(&decoder);
  return outcome;
}

// Runs of 1 to 300 equal bytes from a generator with a fixed start, so each call gives the same
// data. The first state is 9 * 1664525 + 1013904223 = 1028884948: its bits from 8 up give a length
// of 1 + 4019081 % 300 = 282, its top byte the value 0x3D.
Bytes runs(size_t size) {
  Bytes out;
  uint32_t state = 9;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out.insert(out.end(), 1 + (state >> 8) % 300, static_cast<uint8_t>(state >> 24));
  }
  // The last run may go past size by up to 299 bytes.
  out.resize(size);
  return out;
}

Bytes program_bytes() { return test_support::read_file("/usr/bin/7zz"); }

TEST(PpmdDecoder, StreamsOf7zzAtEveryOrderAndMemorySize) {
  const Bytes text = test_support::text_bytes(400000, 3);
  Bytes binary = program_bytes();
  // Fixes the length whatever the size of the installed program: a longer file is cut, a shorter
  // one filled up with zeros.
  binary.resize(600000);
  const Bytes zeros(300000, 0);
  const Bytes random = test_support::random_bytes(100000, 4);
  const Bytes long_runs = runs(200000);
  const Bytes one_byte{0x41};
  struct Input {
    const char* name;
    const Bytes* data;
  };
  const Input inputs[] = {{"text", &text},     {"binary", &binary},      {"zeros", &zeros},
                          {"random", &random}, {"runs", &long_runs}, {"one byte", &one_byte}};
  struct Setting {
    unsigned order;
    const char* memory;
  };
  // 65540b is four bytes more than 64k, a size that is no whole number of KiB.
  const Setting settings[] = {{2, "1m"}, {6, "16m"}, {8, "64k"}, {16, "65540b"}, {32, "192m"},
                              {4, "300k"}, {24, "1m"}, {32, "64k"}, {3, "7m"}};
  for (const Input& input : inputs) {
    for (const Setting& setting : settings) {
      const Packed packed = ppmd_7zz(*input.data, setting.order, setting.memory);
      // The remainder gives the seeds 0, 1 and 2 across the settings: order 6 has 0, order 16 has
      // 1, order 8 has 2.
      const StepOutcome outcome = unppmd(packed, input.data->size(), setting.order % 3);
      const std::string label = std::string(input.name) + " o=" + std::to_string(setting.order) +
                                " mem=" + setting.memory;
      ASSERT_TRUE(outcome.ok) << label << ": " << outcome.message;
      EXPECT_TRUE(outcome.data == *input.data) << label;
      // The decoder must also have consumed the stream to its last byte, not just produced the
      // right output.
      EXPECT_EQ(outcome.unused, 0u) << label;
    }
  }
}

TEST(PpmdDecoder, DamagedStreamsAreRefused) {
  const Bytes data = test_support::text_bytes(30000, 7);
  const Packed good = ppmd_7zz(data, 6, "1m");
  // Also keeps the step of the loop over changed bytes above 0: 201 / 37 is 5, while a stream
  // under 37 bytes would give 0 and the loop would not end.
  ASSERT_GT(good.stream.size(), 200u);
  struct Case {
    const char* name;
    size_t keep;  // bytes of the stream kept
    Bytes start;  // in place of its first bytes
    const char* message;
  };
  const size_t whole = good.stream.size();
  const char* kBadStart = "invalid PPMd data: the stream does not start as a range coder's";
  const char* kEndsEarly = "invalid PPMd data: the stream ends early";
  const Case cases[] = {
      {"first byte not zero", whole, {0x01}, kBadStart},
      {"code of all ones", whole, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}, kBadStart},
      {"cut within the start", 3, {}, kEndsEarly},
      {"cut in half", whole / 2, {}, kEndsEarly},
      {"cut by one byte", whole - 1, {}, kEndsEarly},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage does not add up. The cut comes before the new start is
    // written, so start must not be longer than keep.
    Packed damaged = good;
    damaged.stream.resize(c.keep);
    std::copy(c.start.begin(), c.start.end(), damaged.stream.begin());
    // Both seeds must give the same message.
    for (uint32_t seed : {0u, 5u}) {
      const StepOutcome outcome = unppmd(damaged, data.size(), seed);
      EXPECT_FALSE(outcome.ok) << c.name;
      EXPECT_EQ(outcome.message, c.message) << c.name << " seed " << seed;
    }
  }
  // A changed byte anywhere turns the rest into other symbols, refused by
  // one of the stream's checks at the latest at its end, never a crash.
  for (size_t at = 5; at < good.stream.size(); at += good.stream.size() / 37) {
    Packed damaged = good;
    // XOR with a nonzero value is certain to change the byte. The loop starts at 5 because the
    // cases above cover the range coder's first five bytes.
    damaged.stream[at] ^= 0x5A;
    const StepOutcome outcome = unppmd(damaged, data.size(), 0);
    // A changed stream may still pass the decoder's checks; then the output has to differ from the
    // original.
    if (outcome.ok) {
      EXPECT_FALSE(outcome.data == data) << "byte " << at;
      continue;
    }
    EXPECT_EQ(outcome.message.rfind("invalid PPMd data: ", 0), 0u) << outcome.message;
  }
}

}  // namespace
