// bcj2_decode against 7zz's encoder: 7zz packs real executables into a BCJ2
// folder, the test takes the folder's four streams out of the archive
// (undoing the LZMA or LZMA2 coders bound to them) and our decoder must give
// the file back. Then the same streams damaged: every failure is a message,
// never a read outside the inputs (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/bcj2_decoder.h"
#include "ground/last_error.h"
#include "unit/support/read_road.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::decode;
using test_support::Decoded;
using test_support::last_message;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::write_file;

// ---- The BCJ2 folder of a plain-header 7z archive ---------------------------

struct Reader {
  // Held by reference, so the archive must outlive the Reader. `at` may move past the end, as
  // skip_digests adds to it unchecked; byte() then refuses to read.
  const Bytes& bytes;
  size_t at;
  bool ok = true;

  // Past the end this gives 0 and clears `ok`, which nothing sets again, so a caller can parse on
  // and test `ok` once after a run of reads.
  uint8_t byte() {
    if (at >= bytes.size()) {
      ok = false;
      return 0;
    }
    return bytes[at++];
  }
  // The 7z variable-length integer: the count of leading one bits in the first byte is the count
  // of bytes that follow, lowest first, and the first byte's bits below the first zero bit go on
  // top. 0x81 0x02 reads 2, then adds (0x81 & 0x3F) << 8, giving 258. A first byte of 0xFF means
  // eight full bytes follow.
  uint64_t number() {
    const uint8_t first = byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | uint64_t{first & (mask - 1u)} << (8 * i);
      value |= uint64_t{byte()} << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A nonzero first byte says every digest is present. Zero is followed by a bitmap of one bit per
  // item, rounded up to whole bytes, and only the set bits have a 4-byte digest: for 10 items with
  // bitmap FF 80, 9 digests or 36 bytes are skipped.
  void skip_digests(uint64_t count) {
    uint64_t defined = count;
    if (byte() == 0) {
      defined = 0;
      for (uint64_t i = 0; i < count; i += 8) defined += __builtin_popcount(byte());
    }
    at += 4 * defined;
  }
};

// One coder of the folder. Streams are numbered across the whole folder, coder after coder, and
// the bindings use those numbers; first_in and first_out are where this coder's own numbers begin.
struct FolderCoder {
  Bytes id;
  Bytes props;
  uint64_t first_in, in_count, first_out;
};

struct Bcj2Folder {
  Bytes main, call, jump, range;
  uint64_t output_size = 0;
  std::string methods;  // what fed each stream, e.g. "LZMA LZMA LZMA stored"
};

// An unlisted id still gets a name, so that bcj2_folder_of can put its hex digits into the failure
// message.
std::string method_name(const Bytes& id) {
  if (id == Bytes{0x03, 0x01, 0x01}) return "LZMA";
  if (id == Bytes{0x21}) return "LZMA2";
  return "?" + test_support::to_hex(id);
}

// The one folder's pack streams, coders and bindings, and from them the
// four inputs of its BCJ2 coder.
::testing::AssertionResult bcj2_folder_of(const Bytes& archive, Bcj2Folder* ret_folder) {
  if (archive.size() < 32) return ::testing::AssertionFailure() << "archive too short";
  // The stored header offset counts from the end of the 32-byte signature header. The loop below
  // therefore adds to 32; or-ing the bytes in could collide with the bit already set.
  uint64_t header_at = 32, header_size = 0;
  for (int i = 0; i < 8; ++i) header_at += uint64_t{archive[12 + i]} << (8 * i);
  for (int i = 0; i < 8; ++i) header_size |= uint64_t{archive[20 + i]} << (8 * i);
  if (header_at + header_size > archive.size()) return ::testing::AssertionFailure() << "header";
  Reader r{archive, static_cast<size_t>(header_at)};
  // `||` evaluates from left to right and stops at the first mismatch, so the reads stay in file
  // order. A compressed header starts with a different byte and ends here, which is why
  // pack_with_7zz passes -mhc=off.
  if (r.byte() != 0x01 || r.byte() != 0x04 || r.byte() != 0x06) {
    return ::testing::AssertionFailure() << "not a plain header with main streams";
  }
  // Pack stream positions are relative to the end of the signature header too.
  uint64_t pack_at = 32 + r.number();
  std::vector<Bytes> packs(r.number());
  // Properties run until the 0x00 end mark. A reader that runs out also returns 0x00, so a
  // truncated header cannot keep this loop going.
  for (uint8_t id = r.byte(); id != 0x00 && r.ok; id = r.byte()) {
    if (id == 0x09) {
      // Pack streams lie back to back and only their sizes are stored, so each position is the sum
      // of the sizes before it.
      for (Bytes& pack : packs) {
        const uint64_t size = r.number();
        if (pack_at + size > archive.size()) return ::testing::AssertionFailure() << "pack";
        pack.assign(archive.begin() + pack_at, archive.begin() + pack_at + size);
        pack_at += size;
      }
    } else if (id == 0x0A) {
      r.skip_digests(packs.size());
    }
  }
  if (r.byte() != 0x07 || r.byte() != 0x0B || r.number() != 1 || r.byte() != 0) {
    return ::testing::AssertionFailure() << "not one inline folder";
  }
  std::vector<FolderCoder> coders(r.number());
  uint64_t in_total = 0, out_total = 0;
  for (FolderCoder& coder : coders) {
    // The low four bits are the length of the id, 0x10 says that stream counts follow, and 0x20
    // that properties follow. Without 0x10 a coder has one input and one output.
    const uint8_t flags = r.byte();
    for (int i = 0; i < (flags & 0x0F); ++i) coder.id.push_back(r.byte());
    coder.in_count = 1;
    uint64_t out_count = 1;
    if (flags & 0x10) {
      coder.in_count = r.number();
      out_count = r.number();
    }
    if (flags & 0x20) coder.props.resize(r.number());
    for (uint8_t& prop : coder.props) prop = r.byte();
    coder.first_in = in_total;
    coder.first_out = out_total;
    in_total += coder.in_count;
    out_total += out_count;
  }
  // Every output but the folder's final one feeds another coder. With BCJ2 and three LZMA coders
  // there are 4 + 3 = 7 inputs and 4 outputs, hence 3 bindings and 7 - 3 = 4 inputs fed from pack
  // streams.
  std::vector<std::pair<uint64_t, uint64_t>> bindings(out_total - 1);  // in, out
  // A braced list is evaluated from left to right, so the input number is read before the output
  // number, as the header stores them.
  for (auto& binding : bindings) binding = {r.number(), r.number()};
  std::vector<uint64_t> packed_ins(in_total - bindings.size());
  // The position in this list is the pack stream's index, the value is the input it feeds; the
  // lookups below rely on that.
  for (uint64_t& in : packed_ins) in = r.number();
  if (r.byte() != 0x0C) return ::testing::AssertionFailure() << "no unpack sizes";
  std::vector<uint64_t> out_sizes(out_total);
  for (uint64_t& size : out_sizes) size = r.number();
  // Reads past the end gave zeros, so this has to come before any of the parsed numbers selects a
  // stream or reaches a decoder.
  if (!r.ok) return ::testing::AssertionFailure() << "header runs out";

  // Points into `coders`, which must not grow from here on.
  const FolderCoder* bcj2 = nullptr;
  for (const FolderCoder& coder : coders) {
    if (coder.id == Bytes{0x03, 0x03, 0x01, 0x1B}) bcj2 = &coder;
  }
  if (bcj2 == nullptr || bcj2->in_count != 4) return ::testing::AssertionFailure() << "no BCJ2";
  ret_folder->output_size = out_sizes[bcj2->first_out];
  Bytes* inputs[4] = {&ret_folder->main, &ret_folder->call, &ret_folder->jump, &ret_folder->range};
  // Each BCJ2 input is either a pack stream itself, copied as it is, or the output of another
  // coder, which is decoded first.
  for (uint64_t k = 0; k < 4; ++k) {
    const uint64_t in = bcj2->first_in + k;
    bool found = false;
    for (size_t p = 0; p < packed_ins.size(); ++p) {
      if (packed_ins[p] != in) continue;
      *inputs[k] = packs[p];
      ret_folder->methods += " stored";
      found = true;
    }
    for (const auto& [bound_in, bound_out] : bindings) {
      if (bound_in != in) continue;
      for (const FolderCoder& coder : coders) {
        if (coder.first_out != bound_out) continue;
        // The feeding coder must read a pack stream directly. If its input is bound to yet another
        // coder, the search runs off the list and the folder is rejected.
        size_t p = 0;
        while (p < packed_ins.size() && packed_ins[p] != coder.first_in) ++p;
        if (p == packed_ins.size()) return ::testing::AssertionFailure() << "chained coders";
        const std::string name = method_name(coder.id);
        // LZMA2 has a single property byte, padded here to five. An unknown coder becomes a
        // Decoded with result 1, so the check below reports it like a failed decode.
        const Decoded decoded =
            name == "LZMA" ? decode(1, coder.props, packs[p], out_sizes[bound_out])
            : name == "LZMA2"
                ? decode(2, Bytes{coder.props.at(0), 0, 0, 0, 0}, packs[p], out_sizes[bound_out])
                : Decoded{1, {}, "unknown coder " + name};
        if (decoded.result != 0) return ::testing::AssertionFailure() << decoded.message;
        *inputs[k] = decoded.data;
        ret_folder->methods += " " + name;
        found = true;
      }
    }
    if (!found) return ::testing::AssertionFailure() << "BCJ2 input " << k << " unbound";
  }
  return ::testing::AssertionSuccess();
}

// ---- Decoding --------------------------------------------------------------

struct Result {
  // 0 is success, and only then is `data` filled; otherwise `message` holds the recorded error.
  int result;
  Bytes data;
  std::string message;
};

// The output in a heap block of exactly its size, so that AddressSanitizer
// sees any write past it.
Result run_streams(const test_support::Bcj2Buffers& streams, uint64_t output_size) {
  Bytes output(output_size);
  // Replaces whatever an earlier call left, so a decoder that fails without recording an error
  // shows up as this text and not as a stale message that happens to match.
  set_error("nothing recorded");
  Result out{test_support::bcj2_decode_buffers(&streams, output.data(), output.size()), {}, ""};
  if (out.result == 0) {
    out.data = output;
  } else {
    out.message = last_message();
  }
  return out;
}

// Copies of the inputs, each exactly its size too.
struct ExactStreams {
  // Shortening a vector with pop_back or clear keeps its old heap block, where a read past the new
  // end would go unnoticed. A fresh copy is normally allocated at the reduced size.
  explicit ExactStreams(const Bcj2Folder& folder)
      : main(folder.main), call(folder.call), jump(folder.jump), range(folder.range) {}
  // The result only points into this object, so the object must outlive its use; the members are
  // const, so their blocks cannot move meanwhile.
  test_support::Bcj2Buffers streams() const {
    return {main.data(), main.size(), call.data(),  call.size(),
            jump.data(), jump.size(), range.data(), range.size()};
  }
  const Bytes main, call, jump, range;
};

Result run_bcj2(const Bcj2Folder& folder, uint64_t output_size) {
  // The temporary lives until the end of the full expression, so its buffers are still there while
  // run_streams decodes.
  return run_streams(ExactStreams(folder).streams(), output_size);
}

// ---- Archives from 7zz ----------------------------------------------------

const Bytes& executable() {
  // Read once and shared by all tests here. The tests need it to be x86 code with plenty of calls
  // and jumps.
  static const Bytes bytes = read_file("/usr/bin/ls");
  return bytes;
}

Bytes with_tail(const Bytes& tail) { return concat(executable(), tail); }
Bytes plain_executable() { return executable(); }

::testing::AssertionResult pack_with_7zz(const Bytes& content, const std::string& options,
                                         Bcj2Folder* ret_folder) {
  const Bytes archive =
      test_support::seven_zip_archive_of({{"program", content}}, "-mhc=off " + options);
  if (archive.empty()) return ::testing::AssertionFailure() << "7zz " << options;
  return bcj2_folder_of(archive, ret_folder);
}

// `content` is a function and not the bytes, so the executable is read when a test runs and not
// while the cases are registered.
struct ArchiveCase {
  const char* label;
  std::string options;
  Bytes (*content)();
};

// GoogleTest finds this by argument-dependent lookup and shows the options where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.options; }

class Bcj2From7zz : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(Bcj2From7zz, DecodesToTheOriginalFile) {
  const Bytes content = GetParam().content();
  Bcj2Folder folder;
  ASSERT_TRUE(pack_with_7zz(content, GetParam().options, &folder));
  ASSERT_EQ(folder.output_size, content.size());
  // Real code: many branches went out to the CALL and JUMP streams.
  EXPECT_GT(folder.call.size(), 400u) << folder.methods;
  EXPECT_GT(folder.jump.size(), 400u) << folder.methods;
  // BCJ2 moves bytes and adds none: a converted operand's four bytes leave the main stream for
  // CALL or JUMP, and the range coder stream holds just the decisions.
  EXPECT_EQ(folder.main.size() + folder.call.size() + folder.jump.size(), content.size());
  const Result decoded = run_bcj2(folder, folder.output_size);
  ASSERT_EQ(decoded.result, 0) << decoded.message << " (" << folder.methods << ")";
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole executables.
  EXPECT_TRUE(decoded.data == content) << folder.methods;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, Bcj2From7zz,
    ::testing::Values(
        // BCJ2 alone: its four inputs are the pack streams.
        ArchiveCase{"bcj2_alone", "-m0=BCJ2", plain_executable},
        // 7zz's own choice of coders behind BCJ2.
        ArchiveCase{"filter_lzma", "-mf=BCJ2 -m0=LZMA", plain_executable},
        ArchiveCase{"filter_lzma2", "-mf=BCJ2 -m0=LZMA2", plain_executable},
        // Every coder named and bound by hand; the range-coded stream LZMA-coded too.
        ArchiveCase{"explicit_bindings",
                    "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -m4=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3 "
                    "-mb0s3:4",
                    plain_executable},
        // Opcodes at the very end: no bit follows the last byte, and an
        // operand that does not fit is never converted.
        ArchiveCase{"ends_in_e8", "-mf=BCJ2 -m0=LZMA", [] { return with_tail({0xE8}); }},
        ArchiveCase{"ends_in_0f_87", "-mf=BCJ2 -m0=LZMA",
                    [] {
                      return with_tail({0x90, 0x0F, 0x87});
                    }},
        ArchiveCase{"ends_in_short_call", "-mf=BCJ2 -m0=LZMA",
                    [] {
                      // One byte short of a four-byte operand.
                      return with_tail({0xE8, 0x10, 0x00, 0x00});
                    }},
        ArchiveCase{"ends_in_whole_call", "-mf=BCJ2 -m0=LZMA",
                    [] {
                      // The operand's last byte is the file's last, so if 7zz converts it, the
                      // decoder must stop exactly at the output's end. E9 draws its target from
                      // the JUMP stream.
                      return with_tail({0xE9, 0x10, 0x00, 0x00, 0x00});
                    }}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) {
      // The label becomes part of the test's name, so it must be unique and made of letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

// ---- Damaged streams ------------------------------------------------------

const Bcj2Folder& good_folder() {
  // Packed once, on first use. The lambda returns a value, so ASSERT_TRUE, which returns nothing,
  // would not compile in it; after a failure the folder may come back empty.
  static const Bcj2Folder folder = [] {
    Bcj2Folder made;
    EXPECT_TRUE(pack_with_7zz(executable(), "-mf=BCJ2 -m0=LZMA", &made));
    return made;
  }();
  return folder;
}

// A size beyond the end gives all the bytes.
Bytes cut(const Bytes& bytes, size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

struct Damage {
  const char* label;
  void (*apply)(Bcj2Folder*);
  const char* message_start;
};

TEST(CodecBcj2, EveryShortOrEmptyStreamFailsWithItsName) {
  // Stops here if packing failed, since pop_back and range[0] below are undefined on an empty
  // vector.
  ASSERT_FALSE(good_folder().main.empty());
  const Damage damages[] = {
      {"main cut", [](Bcj2Folder* f) { f->main = cut(f->main, f->main.size() / 2); },
       "BCJ2 main stream is truncated: "},
      {"main one byte short", [](Bcj2Folder* f) { f->main.pop_back(); },
       "BCJ2 main stream is truncated: "},
      {"main empty", [](Bcj2Folder* f) { f->main.clear(); }, "BCJ2 main stream is truncated: "},
      {"call one byte short", [](Bcj2Folder* f) { f->call.pop_back(); },
       "BCJ2 CALL stream is truncated: "},
      {"call empty", [](Bcj2Folder* f) { f->call.clear(); }, "BCJ2 CALL stream is truncated: "},
      {"jump one byte short", [](Bcj2Folder* f) { f->jump.pop_back(); },
       "BCJ2 JUMP stream is truncated: "},
      {"jump empty", [](Bcj2Folder* f) { f->jump.clear(); }, "BCJ2 JUMP stream is truncated: "},
      {"range cut", [](Bcj2Folder* f) { f->range = cut(f->range, f->range.size() / 2); },
       "BCJ2 range coder stream is truncated: "},
      {"range of 4 bytes", [](Bcj2Folder* f) { f->range = cut(f->range, 4); },
       "BCJ2 range coder stream is truncated: 4 bytes, its start needs 5"},
      {"range empty", [](Bcj2Folder* f) { f->range.clear(); },
       "BCJ2 range coder stream is truncated: 0 bytes"},
      {"range of 5 bytes", [](Bcj2Folder* f) { f->range = cut(f->range, 5); },
       "BCJ2 range coder stream is truncated: 5 bytes end at output offset "},
      {"range not starting with zero", [](Bcj2Folder* f) { f->range[0] = 0x01; },
       "BCJ2 range coder stream starts with 0x01 instead of 0x00"},
      {"all empty",
       [](Bcj2Folder* f) {
         // The range coder is the stream reported, not main: its five start bytes are needed
         // before any output.
         f->main.clear();
         f->call.clear();
         f->jump.clear();
         f->range.clear();
       },
       "BCJ2 range coder stream is truncated: 0 bytes"},
  };
  for (const Damage& damage : damages) {
    // A fresh copy for each row, so damages do not add up and the shared folder stays whole. The
    // output size stays that of the intact file.
    Bcj2Folder folder = good_folder();
    damage.apply(&folder);
    const Result decoded = run_bcj2(folder, folder.output_size);
    EXPECT_EQ(decoded.result, 1) << damage.label;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(decoded.message.rfind(damage.message_start, 0), 0u)
        << damage.label << ": " << decoded.message;
  }
}

TEST(CodecBcj2, OutputLongerThanTheStreamsFailsOnTheMainStream) {
  const Bcj2Folder& folder = good_folder();
  // The intact streams give every byte of the file, and the one byte more has to come from the
  // main stream, which is used up by then.
  const Result decoded = run_bcj2(folder, folder.output_size + 1);
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.message,
            "BCJ2 main stream is truncated: " + std::to_string(folder.main.size()) +
                " bytes give " + std::to_string(folder.output_size) + " of " +
                std::to_string(folder.output_size + 1) + " output bytes");
}

// A range stream whose first bit is 1 for any probability: the code is
// just below the initial range.
const Bytes kFirstBitOne = {0x00, 0xFF, 0xFF, 0xFF, 0xFE};

TEST(CodecBcj2, HandMadeStreams) {
  struct Case {
    const char* label;
    // CALL and JUMP hold absolute targets, highest byte first, while the output holds relative
    // ones, lowest byte first.
    Bytes main, call, jump, range;
    uint64_t output_size;
    int result;
    // The output in hex when `result` is 0, else the whole error message.
    std::string output_or_message;
  };
  // In "call" the target is 0x1000 and the operand ends at 5, so 0xFFB is written as fb 0f 00 00.
  // In "jump backwards" it is 1 - 6 = -5, or fb ff ff ff.
  const Case cases[] = {
      // The target minus the position after the operand, little-endian.
      {"call", {0xE8}, {0x00, 0x00, 0x10, 0x00}, {}, kFirstBitOne, 5, 0, "e8 fb 0f 00 00"},
      {"jump backwards",
       {0x90, 0xE9},
       {},
       {0x00, 0x00, 0x00, 0x01},
       kFirstBitOne,
       6,
       0,
       "90 e9 fb ff ff ff"},
      {"jcc", {0x0F, 0x84}, {}, {0x00, 0x00, 0x00, 0x10}, kFirstBitOne, 6, 0, "0f 84 0a 00 00 00"},
      // An opcode that ends the output has no bit after it.
      {"last byte", {0x90, 0xE8}, {}, {}, kFirstBitOne, 2, 0, "90 e8"},
      {"call target missing",
       {0xE8},
       {0x00, 0x00, 0x10},
       {},
       kFirstBitOne,
       5,
       1,
       "BCJ2 CALL stream is truncated: 3 bytes end at output offset 1"},
      {"code equal to the range",
       {0xE8},
       {},
       {},
       {0x00, 0xFF, 0xFF, 0xFF, 0xFF},
       5,
       1,
       "BCJ2 range coder stream starts with an impossible code"},
  };
  for (const Case& c : cases) {
    Bcj2Folder folder;
    folder.main = c.main;
    folder.call = c.call;
    folder.jump = c.jump;
    folder.range = c.range;
    const Result decoded = run_bcj2(folder, c.output_size);
    EXPECT_EQ(decoded.result, c.result) << c.label << ": " << decoded.message;
    EXPECT_EQ(c.result == 0 ? test_support::to_hex(decoded.data) : decoded.message,
              c.output_or_message)
        << c.label;
  }
}

TEST(CodecBcj2, EmptyOutputNeedsNoInput) {
  // Even the range coder's five start bytes are not asked for here. The data pointers of empty
  // vectors may be null, so the decoder has to cope with that too.
  const Result decoded = run_bcj2(Bcj2Folder{}, 0);
  EXPECT_EQ(decoded.result, 0) << decoded.message;
}

// Shorter outputs, at the start and in the middle of the code: either the
// file's first bytes, or, where the end falls inside a converted operand, a
// failure that says so.
TEST(CodecBcj2, ShorterOutputIsAPrefixOrFailsInsideAnOperand) {
  const Bcj2Folder& folder = good_folder();
  // Keeps both size ranges below inside the file.
  ASSERT_GT(folder.output_size, 40600u);
  // Copied once for all 1600 runs. Most of them leave input unread, which must not count as an
  // error.
  const ExactStreams exact(folder);
  int prefixes = 0, inside_operand = 0;
  for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{0, 1000}, {40000, 40600}}) {
    for (uint64_t size = from; size < to; ++size) {
      const Result decoded = run_streams(exact.streams(), size);
      if (decoded.result == 0) {
        ++prefixes;
        EXPECT_TRUE(decoded.data == cut(executable(), size)) << size;
      } else {
        // With an opcode at offset 10 its operand fills 11 to 14: size 11 ends on the opcode and
        // succeeds, sizes 12 to 14 fail, and 15 holds it whole. Each converted operand thus
        // accounts for three failures.
        ++inside_operand;
        EXPECT_NE(decoded.message.find("runs past the output's end"), std::string::npos)
            << size << ": " << decoded.message;
      }
    }
  }
  // More than 60 failures take at least 21 converted operands. The bound on prefixes keeps
  // failures under 200 of the 1600 sizes.
  EXPECT_GT(inside_operand, 60);
  EXPECT_GT(prefixes, 1400);
}

// Any bytes at all: the decoder stops at the end of each stream.
TEST(CodecBcj2, RandomStreamsStayInBounds) {
  // Everything derives from the seed, so a failing round can be repeated. Seed 0 makes all the
  // streams and the output empty.
  for (uint32_t seed = 0; seed < 64; ++seed) {
    Bcj2Folder folder;
    folder.main = test_support::random_bytes(seed * 37 % 500, seed);
    // Turns 96 of the 256 byte values into E8, so that opcodes, and with them reads from the other
    // streams, come up constantly.
    for (uint8_t& byte : folder.main) byte = byte < 0x60 ? 0xE8 : byte < 0x90 ? 0x0F : byte;
    // At most 8 bytes here and 10 in JUMP, so two whole targets at best before the stream runs
    // dry, often in the middle of one.
    folder.call = test_support::random_bytes(seed % 9, seed + 100);
    folder.jump = test_support::random_bytes(seed % 11, seed + 200);
    folder.range = test_support::random_bytes(seed % 40, seed + 300);
    // Any other first byte is refused at once, and the decoding loop would hardly ever be reached.
    if (!folder.range.empty()) folder.range[0] = 0;
    const Result decoded = run_bcj2(folder, seed * 53 % 700);
    // Random streams may decode, so success is accepted; a failure must carry the decoder's own
    // message, which the "nothing recorded" of run_streams would not satisfy.
    if (decoded.result != 0) EXPECT_EQ(decoded.message.rfind("BCJ2 ", 0), 0u) << decoded.message;
  }
}

}  // namespace
