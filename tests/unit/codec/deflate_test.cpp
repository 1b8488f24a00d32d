// The Deflate decoder against hand-made blocks, Python's zlib (raw streams)
// and damaged streams; Deflate64's own codes against a block written here.
#include <gtest/gtest.h>

#include <string>

#include "codec/deflate_decoder.h"
#include "unit/support/step_driver.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::drive_steps;
using test_support::from_hex;
using test_support::read_file;
using test_support::run_shell;
using test_support::StepOutcome;
using test_support::TempDir;
using test_support::write_file;

StepOutcome inflate(const Bytes& packed, bool deflate64, uint32_t seed) {
  // deflate_decoder_free below also runs after a failed init, so the fields start from {} and are
  // not left indeterminate.
  DeflateDecoder decoder{};
  StepOutcome outcome{false, {}, "init failed", 0};
  if (deflate_decoder_init(&decoder, deflate64) == 0) {
    outcome = drive_steps([&](DecodeStep* s) { return deflate_decode_step(&decoder, s); },
                          [&] { return deflate_finished(&decoder); }, packed, seed);
  }
  deflate_decoder_free(&decoder);
  return outcome;
}

// Raw Deflate from Python's zlib at a level (0 gives stored blocks).
Bytes zlib_deflate(const Bytes& data, int level) {
  TempDir dir;
  write_file(dir / "in", data);
  // The window argument of -15 asks for raw Deflate with a 32 KiB window and no zlib header or
  // checksum. flush writes the final block, without which the stream would have no end. The Python
  // text uses single quotes because the shell's double quotes surround it.
  const std::string command = "python3 -c \"import sys, zlib; c = zlib.compressobj(" +
                              std::to_string(level) +
                              ", zlib.DEFLATED, -15); d = open(sys.argv[1], 'rb').read(); "
                              "open(sys.argv[2], 'wb').write(c.compress(d) + c.flush())\" '" +
                              dir / "in" + "' '" + dir / "out" + "'";
  EXPECT_TRUE(run_shell(command)) << command;
  return read_file(dir / "out");
}

// Writes bits from the low end up, Huffman codes from their high bit.
struct BitWriter {
  Bytes bytes;
  // The bits taken in the last byte. 8 means that none is free, so the next bit opens a new byte;
  // this holds at the start, when there is no byte yet. Setting it to 8 by hand skips to a byte
  // boundary, as stored blocks need.
  uint32_t used = 8;
  // For plain numbers: header fields, lengths and extra bits. bits(1, 1) and then bits(1, 2) give
  // the bits 1, 1, 0, which is the byte 0x03 that opens a final block with fixed codes.
  void bits(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bit((value >> i) & 1);
  }
  // Counting down sends the high bit first, the order in which a decoder walks a Huffman code.
  void code(uint32_t value, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) bit((value >> i) & 1);
  }
  void bit(uint32_t b) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    // b must be 0 or 1, as a larger value would spill into bits that belong to later calls.
    bytes.back() |= static_cast<uint8_t>(b << used++);
  }
  // The fixed code of a literal/length symbol.
  void fixed(uint32_t symbol) {
    // The four ranges have codes of 8, 9, 7 and 8 bits. 'a' (97) becomes 0x91 in 8 bits, the end
    // of block (256) becomes seven zeros, and 285 becomes 0xC5.
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    code(0xC0 + symbol - 280, 8);
  }
};

struct Vector {
  const char* name;
  const char* packed;
  std::string expected;
};

TEST(DeflateDecoder, HandMadeBlocks) {
  // "4b 04 00" read from the low bits: 1 for final, type 1, then 10010001 (0x91, 'a') and seven
  // zeros for the end. The match over itself is two literals "a" and a match of 8 at distance 1,
  // so it reads bytes that it has just written.
  const Vector vectors[] = {
      {"stored", "01 05 00 fa ff 68 65 6c 6c 6f", "hello"},
      {"stored, empty", "01 00 00 ff ff", ""},
      {"two stored blocks", "00 02 00 fd ff 68 65 01 03 00 fc ff 6c 6c 6f", "hello"},
      {"fixed, one literal", "4b 04 00", "a"},
      {"fixed, empty", "03 00", ""},
      {"fixed, a match over itself", "4b 4c 84 01 00", "aaaaaaaaaa"},
      {"fixed, a match of 3 at distance 3", "4b 4c 4a 4e 84 21 00", "abcabcabcabc"},
  };
  for (const Vector& v : vectors) {
    for (uint32_t seed : {0u, 1u, 7u}) {
      const StepOutcome outcome = inflate(from_hex(v.packed), false, seed);
      ASSERT_TRUE(outcome.ok) << v.name << ": " << outcome.message;
      EXPECT_EQ(std::string(outcome.data.begin(), outcome.data.end()), v.expected) << v.name;
      // The end has to be found within the last byte, whose leftover bits are padding, so no whole
      // byte stays behind.
      EXPECT_EQ(outcome.unused, 0u) << v.name;
    }
  }
}

TEST(DeflateDecoder, ZlibStreamsInAnyPieces) {
  const Bytes text = test_support::text_bytes(300000, 3);
  const Bytes random = test_support::random_bytes(70000, 4);
  const Bytes mixed = test_support::concat(test_support::concat(text, random), text);
  for (const Bytes* data : {&text, &random, &mixed}) {
    // A stored block holds at most 65535 bytes, so at level 0 every one of these inputs needs
    // several blocks.
    for (int level : {0, 1, 6, 9}) {
      const Bytes packed = zlib_deflate(*data, level);
      for (uint32_t seed : {0u, 5u, 11u}) {
        const StepOutcome outcome = inflate(packed, false, seed);
        ASSERT_TRUE(outcome.ok) << "level " << level << ": " << outcome.message;
        EXPECT_TRUE(outcome.data == *data) << "level " << level << " seed " << seed;
      }
    }
  }
}

// The packed stream of 7zz's one-file archive with a header of its own
// (-mhc=off): from the start header to the next header.
Bytes seven_zip_stream(const Bytes& content, const std::string& method) {
  // A compressed header would have its own packed bytes ahead of the next header, and they would
  // be cut out along with the data.
  const Bytes archive =
      test_support::seven_zip_archive_of({{"data", content}}, "-mhc=off -m0=" + method);
  // A 7z start header is 32 bytes. A shorter file could not be read at 12 to 19 below, and the
  // size minus 32 would wrap. The caller takes an empty result as a failure.
  if (archive.size() < 32) return {};
  uint64_t next_header = 0;
  // The next header's offset is 8 bytes at 12, lowest byte first and counted from the end of the
  // start header, so the loop begins with the highest. Bytes 10 27 and six zeros give 0x2710, so
  // the packed stream is bytes 32 to 10031.
  for (int i = 7; i >= 0; --i) next_header = next_header << 8 | archive[12 + i];
  if (next_header > archive.size() - 32) return {};
  return Bytes(archive.begin() + 32, archive.begin() + 32 + static_cast<ptrdiff_t>(next_header));
}

// The input in two pieces cut at `split`, the second offered once the
// decoder asks for it; all the room it wants.
StepOutcome inflate_split(const Bytes& packed, bool deflate64, size_t split) {
  DeflateDecoder decoder{};
  StepOutcome outcome{false, {}, "init failed", 0};
  if (deflate_decoder_init(&decoder, deflate64) != 0) return outcome;
  Bytes out(1 << 16);
  size_t taken = 0;
  size_t offered = split;
  // The limit on steps turns a decoder that makes no progress into a failed test and not an
  // endless one.
  for (int steps = 0; steps < 100000 && !deflate_finished(&decoder); ++steps) {
    DecodeStep s{};
    s.in = packed.data() + taken;
    s.in_size = offered - taken;
    // True only once the whole input is on offer, so a decoder that runs dry at the cut must ask
    // for more and not report an early end. With the cut at the full size it is true from the
    // first step.
    s.in_end = offered == packed.size();
    s.out = out.data();
    s.out_size = out.size();
    if (deflate_decode_step(&decoder, &s) != 0) {
      outcome.message = test_support::last_message();
      break;
    }
    // Only what the decoder took is passed over. Bytes left from the first piece are offered
    // again, in front of the second.
    taken += s.in_used;
    outcome.data.insert(outcome.data.end(), out.begin(), out.begin() + s.out_used);
    // Raising the end again when it is already there changes nothing.
    if (s.needs_input) offered = packed.size();
  }
  outcome.ok = deflate_finished(&decoder);
  outcome.unused = packed.size() - taken;
  deflate_decoder_free(&decoder);
  return outcome;
}

// Past both rings (64 and 128 KiB): text, a random run met again beyond
// 32 KiB, a zero run of long matches, text again.
Bytes ring_crossing_content() {
  // The same run is met again 37000 bytes later (2000 + 35000). That is beyond the 32768 of
  // Deflate but within the 65536 of Deflate64. The whole content is 149000 bytes, past 128 KiB.
  const Bytes run = test_support::random_bytes(2000, 21);
  Bytes content = test_support::concat(test_support::text_bytes(20000, 22), run);
  content = test_support::concat(content, test_support::text_bytes(35000, 23));
  content = test_support::concat(content, run);
  content = test_support::concat(content, Bytes(70000, 0));
  return test_support::concat(content, test_support::text_bytes(20000, 24));
}

TEST(DeflateDecoder, SevenZipStreamsCutAtEveryByte) {
  const Bytes content = ring_crossing_content();
  for (const char* method : {"Deflate", "Deflate64"}) {
    // For "Deflate" index 7 is the closing zero of the string, so the read stays inside it; for
    // "Deflate64" it is the '6'.
    const bool deflate64 = method[7] == '6';
    const Bytes packed = seven_zip_stream(content, method);
    ASSERT_FALSE(packed.empty()) << method;
    // A cut at 0 makes the first piece empty, and a cut at the full size leaves nothing for the
    // second.
    for (size_t split = 0; split <= packed.size(); ++split) {
      const StepOutcome outcome = inflate_split(packed, deflate64, split);
      ASSERT_TRUE(outcome.ok) << method << " cut at " << split << ": " << outcome.message;
      ASSERT_TRUE(outcome.data == content) << method << " cut at " << split;
      ASSERT_EQ(outcome.unused, 0u) << method << " cut at " << split;
    }
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const StepOutcome outcome = inflate(packed, deflate64, seed);
      ASSERT_TRUE(outcome.ok) << method << " seed " << seed << ": " << outcome.message;
      ASSERT_TRUE(outcome.data == content) << method << " seed " << seed;
    }
  }
}

TEST(DeflateDecoder, TrailingBytesAreLeftUntaken) {
  const StepOutcome outcome = inflate(from_hex("4b 04 00 99 98"), false, 0);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.unused, 2u);
}

// A stored block of history, then a fixed block with one match of the
// given length code and extra bits at distance code 30.
Bytes far_match_stream(const Bytes& history, uint32_t length_extra, uint32_t distance_extra) {
  BitWriter w;
  // The final bit is 0 and the type is 0, a stored block. The length then starts on a byte
  // boundary, so the rest of this byte is skipped.
  w.bits(0, 3);
  w.used = 8;
  // The length field has 16 bits, so the history may be at most 65535 bytes. The field after it is
  // its complement.
  w.bits(static_cast<uint32_t>(history.size()), 16);
  w.bits(~static_cast<uint32_t>(history.size()), 16);
  w.bytes.insert(w.bytes.end(), history.begin(), history.end());
  w.used = 8;
  w.bits(1, 1);
  w.bits(1, 2);
  // In Deflate64, code 285 means 3 plus 16 extra bits; in plain Deflate it is 258 with no extra
  // bits.
  w.fixed(285);
  w.bits(length_extra, 16);
  // Fixed distance codes are 5 bits and go high bit first, but their extra bits go low bit first,
  // hence the two different calls.
  w.code(30, 5);
  w.bits(distance_extra, 14);
  w.fixed(256);
  return w.bytes;
}

TEST(DeflateDecoder, Deflate64LongMatchesAndFarDistances) {
  const Bytes history = test_support::random_bytes(50000, 9);
  const uint32_t length_extra = 65535;  // the longest: 65538 bytes
  const uint32_t distance_extra = 1000;
  const Bytes packed = far_match_stream(history, length_extra, distance_extra);
  Bytes expected = history;
  // Code 30 starts at 32769 and has 14 extra bits, so this distance is 33769. It must not pass the
  // 50000 bytes of history.
  const size_t distance = 32769 + distance_extra;
  // The match is longer than its distance, so after 33769 bytes it reads its own output. Copying
  // one byte at a time gives that repetition.
  for (size_t i = 0; i < 3 + length_extra; ++i) {
    expected.push_back(expected[expected.size() - distance]);
  }
  for (uint32_t seed : {0u, 2u}) {
    const StepOutcome outcome = inflate(packed, true, seed);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(outcome.data == expected) << "seed " << seed;
  }
  // Plain Deflate has no distance code 30 (and length code 285 means 258).
  EXPECT_EQ(inflate(packed, false, 0).message, "invalid Deflate data: distance code 30 or 31");
}

TEST(DeflateDecoder, DamagedStreamsAreRefused) {
  struct Bad {
    const char* name;
    const char* packed;
    const char* message;
  };
  // 07 is a final block of type 3. In the length check the complement of 05 00 would be fa ff. "03
  // 02 00" is a fixed block that opens with a match of 3 at distance 1, when nothing has been
  // written yet.
  const Bad cases[] = {
      {"block type 3", "07", "invalid Deflate data: block type 3"},
      {"stored length check", "01 05 00 00 00 68", "invalid Deflate data: a stored block's length check"},
      {"a match before any byte", "03 02 00", "invalid Deflate data: a distance before the stream's start"},
      {"no final block", "00 00 00 ff ff", "invalid Deflate data: the stream ends early"},
      {"stored data cut short", "01 05 00 fa ff 68 65", "invalid Deflate data: the stream ends early"},
      {"empty", "", "invalid Deflate data: the stream ends early"},
  };
  for (const Bad& bad : cases) {
    for (uint32_t seed : {0u, 3u}) {
      const StepOutcome outcome = inflate(from_hex(bad.packed), false, seed);
      EXPECT_FALSE(outcome.ok) << bad.name;
      EXPECT_EQ(outcome.message, bad.message) << bad.name;
    }
  }
}

// A final dynamic block's header, its code-length code lengths in the
// format's order.
BitWriter dynamic_header(uint32_t literals, uint32_t distances,
                         std::initializer_list<uint32_t> length_code_lengths) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  // The counts are stored less their smallest values, so 287 goes in as 30 and 32 distances as 31.
  // Both fit the 5 bits, and it is up to the decoder to refuse them.
  w.bits(literals - 257, 5);
  w.bits(distances - 1, 5);
  // At least four lengths are needed, or the subtraction wraps. The format's order begins 16, 17,
  // 18, 0.
  w.bits(static_cast<uint32_t>(length_code_lengths.size()) - 4, 4);
  for (uint32_t length : length_code_lengths) w.bits(length, 3);
  return w;
}

TEST(DeflateDecoder, DamagedTablesAreRefused) {
  BitWriter length_286;
  length_286.bits(1, 1);
  length_286.bits(1, 2);
  length_286.fixed(286);
  // The code-length code: 0, 16, 17 and 18 all of length 2, so 16 is 01.
  BitWriter repeat_first = dynamic_header(257, 1, {2, 2, 2, 2});
  // The code 01 is symbol 16, which repeats the previous length, and two extra bits of 0 ask for
  // three copies. As the first symbol it has nothing to repeat.
  repeat_first.code(1, 2);
  repeat_first.bits(0, 2);
  struct Bad {
    const char* name;
    Bytes packed;
    const char* message;
  };
  // At most 286 literal/length and 30 distance codes are allowed, so those two cases fail on their
  // counts. {1, 1, 1, 0} gives 16, 17 and 18 one bit each, but only two codes of one bit exist.
  const Bad cases[] = {
      {"length code 286", length_286.bytes, "invalid Deflate data: length code 286 or 287"},
      {"287 literal/length codes", dynamic_header(287, 1, {0, 0, 0, 0}).bytes,
       "invalid Deflate data: too many codes in a block's table"},
      {"32 distance codes", dynamic_header(257, 32, {0, 0, 0, 0}).bytes,
       "invalid Deflate data: too many codes in a block's table"},
      {"over-subscribed code-length code", dynamic_header(257, 1, {1, 1, 1, 0}).bytes,
       "invalid Deflate data: a Huffman code with too many codes of a length"},
      {"a repeat before the first length", repeat_first.bytes,
       "invalid Deflate data: a repeat before the first code length"},
  };
  for (const Bad& bad : cases) {
    Bytes packed = bad.packed;
    packed.resize(packed.size() + 8);  // so that the fault comes before the end
    const StepOutcome outcome = inflate(packed, false, 0);
    EXPECT_FALSE(outcome.ok) << bad.name;
    EXPECT_EQ(outcome.message, bad.message) << bad.name;
  }
}

TEST(DeflateDecoder, EveryCutOfAStreamIsRefused) {
  const Bytes packed = zlib_deflate(test_support::text_bytes(5000, 8), 9);
  // Starts with no input at all and stops one byte short of the whole stream, which would be
  // accepted.
  for (size_t size = 0; size < packed.size(); ++size) {
    const StepOutcome outcome = inflate(Bytes(packed.begin(), packed.begin() + size), false, 0);
    EXPECT_FALSE(outcome.ok) << size;
  }
}

}  // namespace
