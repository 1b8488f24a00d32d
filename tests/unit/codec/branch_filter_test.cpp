// The branch-filter decoders against an independent encoder: xz filters the
// data (its raw format with LZMA2, whose LZMA2 layer alone is then undone),
// and our decoder must give the original bytes back, in one call and in
// pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/branch_filter.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::concat;
using test_support::random_bytes;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::write_file;

uint32_t next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8 ^ *state << 13;
}

void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_be32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Real x86-64 machine code: whole executables of this machine, one after
// the other, cut to size.
Bytes real_x86_code(size_t size, uint32_t) {
  static const char* const kPrograms[] = {"/usr/bin/ls", "/usr/bin/cp", "/usr/bin/bash",
                                          "/proc/self/exe"};
  Bytes out;
  for (const char* program : kPrograms) {
    if (out.size() >= size) break;
    out = concat(out, read_file(program));
  }
  out.resize(size);
  return out;
}

// Many E8/E9 close together, with displacement-like 00 and FF bytes
// around them: every state of the x86 look-back mask comes up.
Bytes dense_x86(size_t size, uint32_t seed) {
  static const uint8_t kAlphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x0F, 0x80, 0x12};
  Bytes out = random_bytes(size, seed);
  uint32_t state = seed;
  for (uint8_t& byte : out) {
    const uint32_t r = next(&state);
    if (r % 8 < 7) byte = kAlphabet[r % 8];
  }
  return out;
}

// Random bytes with an instruction the filter converts in about a third of
// the slots (and near misses in others), written by put(slot, random).
template <size_t kSlot, size_t kStep, void (*kPut)(uint8_t*, uint32_t)>
Bytes with_instructions(size_t size, uint32_t seed) {
  Bytes out = random_bytes(size, seed);
  uint32_t state = seed ^ 0x5EED;
  for (size_t i = 0; i + kSlot <= size; i += kStep) {
    if (next(&state) % 3 == 0) kPut(out.data() + i, next(&state));
  }
  return out;
}

// Encoded targets are absolute; make them land anywhere in or near the data.
void put_powerpc(uint8_t* at, uint32_t r) {
  // bl, and sometimes the same with AA set (left alone).
  put_be32(at, 0x48000000 | (r & 0x03FFFFFC) | (r >> 31 ? 1 : 3));
}
void put_arm(uint8_t* at, uint32_t r) { put_le32(at, 0xEB000000 | (r & 0x00FFFFFF)); }
void put_arm_thumb(uint8_t* at, uint32_t r) {
  const uint32_t high = 0xF000 | (r & 0x7FF);
  const uint32_t low = 0xF800 | ((r >> 11) & 0x7FF);
  put_le32(at, high | low << 16);
}
void put_sparc(uint8_t* at, uint32_t r) {
  // call with a 22-bit-plus-sign displacement, forward or back.
  const uint32_t displacement = r & 0x003FFFFF;
  put_be32(at, r >> 31 ? 0x40000000 | displacement : 0x7FC00000 | displacement);
}
void put_arm64(uint8_t* at, uint32_t r) {
  if (r & 1) {
    put_le32(at, 0x94000000 | ((r >> 1) & 0x03FFFFFF));  // bl
  } else {
    // adrp: a page displacement within the converted range, sometimes past it.
    const uint32_t pages = r >> 28 == 0 ? r >> 4 : (r >> 4) & 0x1FFFF;
    put_le32(at, 0x90000000 | (pages & 3) << 29 | ((pages >> 2) & 0x7FFFF) << 5 | (r & 0x1F));
  }
}
// RISC-V: a JAL (rd x1 or x5 converted, others not), or an AUIPC followed by
// an instruction that may use its register: real pairs, pairs whose second
// half does not match, and AUIPCs with rd x0 or x2 that look like the
// encoder's marker form.
void put_riscv(uint8_t* at, uint32_t r) {
  static const uint32_t kJalRd[] = {1, 5, 1, 5, 3, 0};
  static const uint32_t kAuipcRd[] = {10, 5, 31, 0, 2, 2};
  uint32_t state = r;
  const uint32_t pick = next(&state);
  if (pick % 3 == 0) {
    const uint32_t rd = kJalRd[next(&state) % 6];
    put_le32(at, 0x6F | rd << 7 | (next(&state) & 0xFFFFF000));
    return;
  }
  const uint32_t rd = kAuipcRd[next(&state) % 6];
  uint32_t auipc = 0x17 | rd << 7 | (next(&state) & 0xFFFFF000);
  // Marker look-alikes: low opcode bits 11 packed in bits 12-13.
  if (rd == 2 && next(&state) % 2 == 0) auipc |= 0x3000;
  put_le32(at, auipc);
  const uint32_t rs1 = next(&state) % 4 == 0 ? next(&state) % 32 : rd;
  const uint32_t opcode = next(&state) % 5 == 0 ? 0x10 : 0x13;  // addi, or low bits 00
  put_le32(at + 4, opcode | (next(&state) & 0xFFF07F80) | rs1 << 15);
}
// A bundle whose template has branch slots, with an IP-relative branch in
// one or more of them.
void put_ia64(uint8_t* at, uint32_t r) {
  static const uint8_t kTemplates[] = {0x10, 0x12, 0x13, 0x16, 0x17, 0x19, 0x1C, 0x08};
  at[0] = static_cast<uint8_t>((at[0] & 0xE0) | kTemplates[r % 8]);
  uint32_t state = r;
  for (uint32_t slot = 0; slot < 3; ++slot) {
    if (next(&state) % 4 == 0) continue;
    const uint64_t instruction = uint64_t{5} << 37 | uint64_t{next(&state) & 1} << 36 |
                                 uint64_t{next(&state) & 0xFFFFF} << 13 |
                                 uint64_t{next(&state) & 0x1FF};
    const uint32_t bit = 5 + 41 * slot;
    uint64_t window = 0;
    for (uint32_t j = 0; j < 6 && bit / 8 + j < 16; ++j)
      window |= uint64_t{at[bit / 8 + j]} << (8 * j);
    const uint64_t field = ((uint64_t{1} << 41) - 1) << (bit % 8);
    window = (window & ~field) | ((instruction << (bit % 8)) & field);
    for (uint32_t j = 0; j < 6 && bit / 8 + j < 16; ++j)
      at[bit / 8 + j] = static_cast<uint8_t>(window >> (8 * j));
  }
}

struct FilterCase {
  const char* label;
  BranchArch arch;
  const char* xz_filter;
  uint32_t start;
  size_t size;
  Bytes (*make)(size_t size, uint32_t seed);
  size_t tail;  // at most this many bytes minus one stay unconverted at the end
  const char* seven_zz_filter = nullptr;  // for filters xz does not have
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.label; }

// 7zz with Copy after the filter: the archive's one packed stream, right
// after its 32-byte signature header, is the filtered data.
Bytes seven_zz_filtered(const Bytes& data, const FilterCase& c) {
  TempDir dir;
  write_file(dir / "in", data);
  const std::string command = "7zz a -bso0 -bsp0 -m0=Copy -mf=" + std::string(c.seven_zz_filter) +
                              " '" + (dir / "a.7z") + "' '" + (dir / "in") + "'";
  EXPECT_TRUE(run_shell(command)) << command;
  const Bytes archive = read_file(dir / "a.7z");
  constexpr size_t kSignatureHeader = 32;
  if (archive.size() < kSignatureHeader + data.size()) return {};
  return Bytes(archive.begin() + kSignatureHeader,
               archive.begin() + kSignatureHeader + static_cast<ptrdiff_t>(data.size()));
}

// The filtered bytes xz's encoder makes of data (or 7zz's, for the filters
// xz does not have).
Bytes xz_filtered(const Bytes& data, const FilterCase& c) {
  if (c.seven_zz_filter != nullptr) return seven_zz_filtered(data, c);
  TempDir dir;
  write_file(dir / "in", data);
  const std::string filter =
      "--" + std::string(c.xz_filter) + (c.start != 0 ? "=start=" + std::to_string(c.start) : "");
  const std::string command = "xz --format=raw " + filter + " --lzma2=preset=0 -c '" +
                              (dir / "in") + "' > '" + (dir / "packed") +
                              "' && xz -d --format=raw --lzma2=preset=0 -c '" + (dir / "packed") +
                              "' > '" + (dir / "filtered") + "'";
  EXPECT_TRUE(run_shell(command)) << command;
  return read_file(dir / "filtered");
}

size_t differing_bytes(const Bytes& a, const Bytes& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count;
}

// Decodes as a stream reader would: each piece is appended after the bytes
// the previous call left, and the call sees all not yet final bytes.
Bytes decode_in_pieces(const FilterCase& c, Bytes data, uint32_t seed, size_t max_piece) {
  BranchFilter filter;
  branch_filter_init(&filter, c.arch, c.start);
  uint32_t state = seed;
  size_t final_bytes = 0;
  size_t available = 0;
  while (available < data.size()) {
    available += std::min<size_t>(next(&state) % (max_piece + 1), data.size() - available);
    const size_t done =
        branch_filter_decode(&filter, data.data() + final_bytes, available - final_bytes);
    EXPECT_LE(done, available - final_bytes);
    final_bytes += done;
  }
  EXPECT_LT(data.size() - final_bytes, c.tail);
  return data;
}

class BranchFilterFromXz : public ::testing::TestWithParam<FilterCase> {};

TEST_P(BranchFilterFromXz, DecodesToTheOriginalWholeAndInPieces) {
  const FilterCase& c = GetParam();
  const Bytes original = c.make(c.size, 17);
  ASSERT_EQ(original.size(), c.size);
  const Bytes filtered = xz_filtered(original, c);
  ASSERT_EQ(filtered.size(), original.size());
  // The data must really exercise the filter.
  ASSERT_GT(differing_bytes(filtered, original), c.size / 200) << "too few conversions";

  Bytes whole = filtered;
  BranchFilter filter;
  branch_filter_init(&filter, c.arch, c.start);
  const size_t done = branch_filter_decode(&filter, whole.data(), whole.size());
  EXPECT_LT(whole.size() - done, c.tail);
  EXPECT_EQ(filter.position, c.start + static_cast<uint32_t>(done));
  ASSERT_EQ(differing_bytes(whole, original), 0u);

  struct Pieces {
    uint32_t seed;
    size_t max_piece;
  };
  // One byte at a time, a few bytes (around one instruction, zero-length
  // calls included), and large blocks.
  for (const Pieces& pieces : {Pieces{1, 1}, Pieces{2, 7}, Pieces{3, 40}, Pieces{4, 70000}}) {
    const Bytes pieced = decode_in_pieces(c, filtered, pieces.seed, pieces.max_piece);
    EXPECT_EQ(differing_bytes(pieced, original), 0u) << "pieces up to " << pieces.max_piece;
  }
}

// Sizes that are no multiple of the instruction size; start offsets as
// multiples of what xz accepts for the filter (x86: any).
INSTANTIATE_TEST_SUITE_P(
    Codec, BranchFilterFromXz,
    ::testing::Values(
        FilterCase{"x86_executables", BranchArch::x86, "x86", 0, 300001, real_x86_code, 5},
        FilterCase{"x86_executables_start", BranchArch::x86, "x86", 0x12345, 300001, real_x86_code,
                   5},
        FilterCase{"x86_dense", BranchArch::x86, "x86", 0, 100003, dense_x86, 5},
        FilterCase{"x86_dense_start", BranchArch::x86, "x86", 0xFFFFFF01u, 100003, dense_x86, 5},
        FilterCase{"powerpc", BranchArch::powerpc, "powerpc", 0, 100003,
                   with_instructions<4, 4, put_powerpc>, 4},
        FilterCase{"powerpc_start", BranchArch::powerpc, "powerpc", 0x10004, 100002,
                   with_instructions<4, 4, put_powerpc>, 4},
        FilterCase{"ia64", BranchArch::ia64, "ia64", 0, 100015, with_instructions<16, 16, put_ia64>,
                   16},
        FilterCase{"ia64_start", BranchArch::ia64, "ia64", 0x100010, 100009,
                   with_instructions<16, 16, put_ia64>, 16},
        FilterCase{"arm", BranchArch::arm, "arm", 0, 100003, with_instructions<4, 4, put_arm>, 4},
        FilterCase{"arm_start", BranchArch::arm, "arm", 0x8004, 100001,
                   with_instructions<4, 4, put_arm>, 4},
        FilterCase{"arm_thumb", BranchArch::arm_thumb, "armthumb", 0, 100003,
                   with_instructions<4, 2, put_arm_thumb>, 4},
        FilterCase{"arm_thumb_start", BranchArch::arm_thumb, "armthumb", 0x8002, 100001,
                   with_instructions<4, 2, put_arm_thumb>, 4},
        FilterCase{"sparc", BranchArch::sparc, "sparc", 0, 100003,
                   with_instructions<4, 4, put_sparc>, 4},
        FilterCase{"sparc_start", BranchArch::sparc, "sparc", 0x40000, 100002,
                   with_instructions<4, 4, put_sparc>, 4},
        FilterCase{"arm64", BranchArch::arm64, "arm64", 0, 100003,
                   with_instructions<4, 4, put_arm64>, 4},
        FilterCase{"arm64_start", BranchArch::arm64, "arm64", 0x7FFFF000u, 100001,
                   with_instructions<4, 4, put_arm64>, 4},
        // An instruction can start at any halfword, so pairs overlap.
        FilterCase{"riscv", BranchArch::riscv, "", 0, 100003, with_instructions<8, 2, put_riscv>,
                   8, "RISCV"},
        FilterCase{"riscv_sparse", BranchArch::riscv, "", 0, 100001,
                   with_instructions<8, 8, put_riscv>, 8, "RISCV"}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.label); });

// RISC-V looks 8 bytes ahead: a JAL is converted only with 4 more bytes
// after it, a pair when it ends the stream exactly.
TEST(CodecBranchFilter, RiscvConvertsAsFarInto7zzsStreamEndAsItDoes) {
  const Bytes jal = {0xEF, 0x00, 0x12, 0x34};
  const Bytes pair = {0x97, 0x05, 0x00, 0x10, 0x93, 0x85, 0x05, 0x12};  // auipc a1; addi a1, a1
  FilterCase c{"riscv_end", BranchArch::riscv, "", 0, 0, nullptr, 8, "RISCV"};
  for (const Bytes& tail : {concat(jal, Bytes(2)), concat(jal, Bytes(4)), pair,
                            concat(pair, Bytes(2)), Bytes(pair.begin(), pair.begin() + 6)}) {
    const Bytes original = concat(Bytes(16), tail);
    Bytes data = seven_zz_filtered(original, c);
    ASSERT_EQ(data.size(), original.size());
    BranchFilter filter;
    branch_filter_init(&filter, BranchArch::riscv, 0);
    branch_filter_decode(&filter, data.data(), data.size());
    EXPECT_EQ(data, original) << "tail of " << tail.size() << " bytes";
  }
}

TEST(CodecBranchFilter, ShorterThanAnInstructionIsLeftForTheNextCall) {
  struct Short {
    BranchArch arch;
    size_t size;
  };
  for (const Short& s :
       {Short{BranchArch::x86, 4}, Short{BranchArch::powerpc, 3}, Short{BranchArch::ia64, 15},
        Short{BranchArch::arm, 3}, Short{BranchArch::arm_thumb, 3}, Short{BranchArch::sparc, 3},
        Short{BranchArch::arm64, 3}, Short{BranchArch::arm64, 0}, Short{BranchArch::riscv, 7}}) {
    // Bytes every filter would convert if they were a whole instruction.
    Bytes data = {0xE8, 0x48, 0xF0, 0xF8, 0xEB, 0x94, 0x40, 0x00,
                  0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    data.resize(s.size);
    const Bytes before = data;
    BranchFilter filter;
    branch_filter_init(&filter, s.arch, 100);
    EXPECT_EQ(branch_filter_decode(&filter, data.data(), data.size()), 0u);
    EXPECT_EQ(data, before);
    EXPECT_EQ(filter.position, 100u);
  }
}

}  // namespace
