// The Delta filter against the definition (each byte plus the one distance
// places back), and the stepped stream's end checks around it, Deflate and
// PPMd and BZip2.
#include <gtest/gtest.h>

#include "codec/delta_decoder.h"
#include "codec/stepped_stream.h"
#include "unit/support/step_driver.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;

Bytes delta_encode(const Bytes& data, size_t distance) {
  Bytes out(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    // The difference wraps modulo 256, and bytes before the start count as 0. At distance 1 the
    // bytes 5, 3 become 5, 254, and decoding gives 254 + 5 = 259, which is 3 again.
    out[i] = static_cast<uint8_t>(data[i] - (i >= distance ? data[i - distance] : 0));
  }
  return out;
}

TEST(DeltaDecoder, UndoesTheDifferencesAtEveryDistanceInAnyPieces) {
  const Bytes data = test_support::random_bytes(3000, 5);
  for (size_t distance : {1u, 2u, 4u, 7u, 255u, 256u}) {
    for (uint32_t seed : {0u, 3u}) {
      DeltaDecoder decoder;
      // The property byte holds the distance less one, so 1 to 256 fit into 0 to 255.
      delta_decoder_init(&decoder, static_cast<uint8_t>(distance - 1));
      size_t out = 0;
      const test_support::StepOutcome outcome = test_support::drive_steps(
          [&](DecodeStep* s) {
            const int status = delta_decode_step(&decoder, s);
            // Delta has no end mark of its own, so the output is counted here and the decoder is
            // taken as finished once it reaches the data's size.
            out += s->out_used;
            return status;
          },
          [&] { return out == data.size(); }, delta_encode(data, distance), seed);
      ASSERT_TRUE(outcome.ok) << outcome.message;
      EXPECT_TRUE(outcome.data == data) << "distance " << distance << " seed " << seed;
    }
  }
}

// Bytes in memory handed out in small pieces, to cross every boundary.
struct TrickleNode {
  CoderNode base;
  // Borrowed, not copied: the bytes must outlive the node. In pull_all they are the caller's, so
  // they do.
  const Bytes* bytes;
  // The next byte to hand out. pull_all sets only bytes, so it relies on this starting at 0.
  size_t at;
};

// Gives the least of what is left, the room offered and 7 bytes. Ten bytes with ample room come
// out as 7, 3 and then 0, and a successful pull of 0 bytes is what marks the end.
int pull_trickle(CoderNode* node, uint8_t* out, size_t capacity, size_t* produced) {
  TrickleNode* source = node_record<TrickleNode>(node);
  size_t count = source->bytes->size() - source->at;
  if (count > capacity) count = capacity;
  if (count > 7) count = 7;
  memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
  *produced = count;
  return 0;
}

constexpr CoderKind kTrickleKind{pull_trickle, free_node_record};

// The node pulled to its end in pieces; the message on failure.
std::string pull_all(SteppedMethod method, const Bytes& properties, const Bytes& packed,
                     uint64_t unpack_size, Bytes* out) {
  NodePtr input = new_node<TrickleNode>(&kTrickleKind, packed.size());
  node_record<TrickleNode>(input.get())->bytes = &packed;
  // The stepped node gets only a plain pointer to its input. input is declared first and so
  // destroyed last, which keeps it alive as long as the node that pulls from it.
  NodePtr node = stepped_node(method, properties.data(), static_cast<uint8_t>(properties.size()),
                              unpack_size, input.get());
  std::string message;
  // Wrong properties show up here as a missing node. The message is then not empty, so the loop
  // below does not run and a null node is not pulled.
  if (!node) message = test_support::last_message();
  // A small piece makes the output come over several pulls: Delta's 10 bytes need at least two,
  // and one more to see the end.
  uint8_t piece[5];
  while (message.empty()) {
    size_t got = 0;
    if (node_pull(node.get(), piece, sizeof(piece), &got) != 0) {
      message = test_support::last_message();
    }
    // The pulling goes on until a pull gives nothing, and does not stop at the expected size,
    // because a fault at the stream's end can show after the last byte is out. A failed pull
    // leaves its message, which ends the loop even if it gave bytes.
    if (got == 0) break;
    out->insert(out->end(), piece, piece + got);
  }
  return message;
}

TEST(SteppedStream, EndsExactlyWhereTheSizesSay) {
  const Bytes hello = test_support::from_hex("01 05 00 fa ff 68 65 6c 6c 6f");
  const Bytes hello_and_more = test_support::concat(hello, Bytes{0});
  // 7zz's PPMd stream of "hello" at order 6 in 64 KiB.
  const Bytes ppmd_hello = test_support::from_hex("00 67 fb 83 7d 6f f0 4c 00");
  // The order in one byte, then the memory size in four, lowest first: 00 00 01 00 is 0x10000, 64
  // KiB. In the refused cases 0x41 is order 65 and 00 04 00 00 is 1 KiB.
  const Bytes ppmd_properties = test_support::from_hex("06 00 00 01 00");
  // The bzip2 program's stream of "19999": the block ends in a run of four
  // and its count of none, after the last byte is out.
  const Bytes bzip2_run_at_end = test_support::from_hex(
      "42 5a 68 39 31 41 59 26 53 59 fe f5 67 a9 00 00 00 c8 00 40 00 20 20 20 00 21 98 19 84 "
      "3b 0b b9 22 9c 28 48 7f 7a b3 d4 80");
  struct Case {
    const char* name;
    SteppedMethod method;
    Bytes properties;
    Bytes packed;
    uint64_t unpack_size;
    const char* message;
  };
  // An empty message means success. Delta treats the ten bytes of hello as plain data, so its
  // exact size is 10, and its property 0 is distance 1. A stored block reads the same in both
  // Deflate methods, so hello also serves deflate64, whose message has its own name. PPMd stops
  // where the unpack size says: at 4 its range coder is left off zero, and at 9 it runs out of
  // input.
  const Case cases[] = {
      {"Deflate, exact", SteppedMethod::deflate, {}, hello, 5, ""},
      {"Deflate, a byte after the stream", SteppedMethod::deflate, {}, hello_and_more, 5,
       "Deflate stream ends before its packed stream"},
      {"Deflate, unpack size too small", SteppedMethod::deflate, {}, hello, 4,
       "Deflate stream holds more than its unpack size"},
      {"Deflate, unpack size too large", SteppedMethod::deflate64, {}, hello, 6,
       "Deflate64 stream ended before its unpack size"},
      {"Deflate with properties", SteppedMethod::deflate, {0}, hello, 5,
       "invalid Deflate coder properties"},
      {"BZip2, a run of four at the end", SteppedMethod::bzip2, {}, bzip2_run_at_end, 5, ""},
      {"BZip2, unpack size too small", SteppedMethod::bzip2, {}, bzip2_run_at_end, 4,
       "BZip2 stream holds more than its unpack size"},
      {"BZip2, unpack size too large", SteppedMethod::bzip2, {}, bzip2_run_at_end, 6,
       "BZip2 stream ended before its unpack size"},
      {"Delta, exact", SteppedMethod::delta, {0}, hello, 10, ""},
      {"Delta, input too long", SteppedMethod::delta, {0}, hello, 9,
       "Delta stream holds more than its unpack size"},
      {"Delta, input too short", SteppedMethod::delta, {0}, hello, 11,
       "Delta stream ended before its unpack size"},
      {"Delta without properties", SteppedMethod::delta, {}, hello, 10,
       "invalid Delta coder properties"},
      {"PPMd, exact", SteppedMethod::ppmd, ppmd_properties, ppmd_hello, 5, ""},
      {"PPMd, a byte after the stream", SteppedMethod::ppmd, ppmd_properties,
       test_support::concat(ppmd_hello, Bytes{0}), 5, "PPMd stream ends before its packed stream"},
      {"PPMd, unpack size too small", SteppedMethod::ppmd, ppmd_properties, ppmd_hello, 4,
       "invalid PPMd data: the range coder ends off zero"},
      {"PPMd, unpack size too large", SteppedMethod::ppmd, ppmd_properties, ppmd_hello, 9,
       "invalid PPMd data: the stream ends early"},
      {"PPMd, order 1", SteppedMethod::ppmd, test_support::from_hex("01 00 00 01 00"), ppmd_hello,
       5, "invalid PPMd coder properties"},
      {"PPMd, order 65", SteppedMethod::ppmd, test_support::from_hex("41 00 00 01 00"),
       ppmd_hello, 5, "invalid PPMd coder properties"},
      {"PPMd, 1 KiB of memory", SteppedMethod::ppmd, test_support::from_hex("06 00 04 00 00"),
       ppmd_hello, 5, "invalid PPMd coder properties"},
      {"PPMd, four property bytes", SteppedMethod::ppmd, test_support::from_hex("06 00 00 01"),
       ppmd_hello, 5, "invalid PPMd coder properties"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(pull_all(c.method, c.properties, c.packed, c.unpack_size, &out), c.message)
        << c.name;
  }
  Bytes out;
  // The cases above compare only messages, so one stream's bytes are checked here too.
  ASSERT_EQ(pull_all(SteppedMethod::deflate, {}, hello, 5, &out), "");
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
}

}  // namespace
