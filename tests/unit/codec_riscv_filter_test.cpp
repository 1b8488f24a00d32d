// The RISC-V filter's decoder against 7zz's encoder: instruction soup full
// of the forms it converts (JAL with rd x1 and x5, AUIPC pairs) and of those
// it must leave or swap (other rd, unpaired AUIPC, look-alikes of a
// converted pair), decoded whole and in pieces.
#include <gtest/gtest.h>

#include "codec/branch_filter.h"
#include "unit/test_support.h"

namespace {

using test_support::Bytes;

struct Soup {
  Bytes bytes;
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8 ^ state << 11;
  }
  void word(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
};

Bytes instruction_soup(size_t size, uint32_t seed) {
  Soup s{{}, seed};
  static const uint32_t kSecondOpcodes[] = {0x03, 0x67, 0x13, 0x6F, 0x17, 0x02};
  while (s.bytes.size() < size) {
    const uint32_t kind = s.next() % 12;
    const uint32_t rds[] = {0, 1, 2, 5, s.next() % 32};
    const uint32_t rd = rds[s.next() % 5];
    if (kind == 0) {  // JAL
      const uint32_t imm = s.next() & 0x1FFFFE;
      s.word(((imm >> 20) & 1) << 31 | ((imm >> 1) & 0x3FF) << 21 | ((imm >> 11) & 1) << 20 |
             ((imm >> 12) & 0xFF) << 12 | rd << 7 | 0x6F);
    } else if (kind <= 3) {  // AUIPC and a second instruction, mostly paired
      s.word((s.next() & 0xFFFFF000) | rd << 7 | 0x17);
      const uint32_t base = kind == 3 ? s.next() % 32 : rd;
      s.word((s.next() & 0xFFF00000) | base << 15 | (s.next() % 8) << 12 | (s.next() % 32) << 7 |
             kSecondOpcodes[s.next() % 6]);
    } else if (kind == 4) {  // the look of a converted pair
      s.word((s.next() & 0xFFFFC000) | 0x3117);
      s.word(s.next());
    } else if (kind == 5) {  // a compressed instruction shifts the alignment
      s.bytes.push_back(static_cast<uint8_t>(s.next()));
      s.bytes.push_back(static_cast<uint8_t>(s.next()));
    } else {
      s.word(s.next());
    }
  }
  s.bytes.resize(size);
  return s.bytes;
}

// 7zz's RISCV filter over the data, stored: the filtered bytes follow the
// signature header.
Bytes riscv_encoded(const Bytes& data) {
  const Bytes archive = test_support::seven_zip_archive_of(
      {{"code.bin", data}}, "-m0=RISCV -m1=Copy -mhc=off -ms=off");
  if (archive.size() < 32 + data.size()) return {};
  return Bytes(archive.begin() + 32, archive.begin() + 32 + data.size());
}

Bytes decode_in_pieces(Bytes data, size_t piece) {
  BranchFilter filter;
  branch_filter_init(&filter, BranchArch::riscv, 0);
  size_t final_bytes = 0;
  for (size_t available = 0; available < data.size();) {
    available = std::min(data.size(), available + piece);
    final_bytes += branch_filter_decode(&filter, data.data() + final_bytes, available - final_bytes);
  }
  return data;
}

TEST(RiscvFilter, UndoesWhat7zzEncoded) {
  for (uint32_t seed : {1u, 2u}) {
    const Bytes original = instruction_soup(100000, seed);
    const Bytes encoded = riscv_encoded(original);
    ASSERT_EQ(encoded.size(), original.size());
    EXPECT_NE(encoded, original) << "the encoder converted nothing";
    for (size_t piece : {size_t{1} << 20, size_t{3}, size_t{4097}}) {
      EXPECT_TRUE(decode_in_pieces(encoded, piece) == original)
          << "seed " << seed << " piece " << piece;
    }
  }
}

TEST(RiscvFilter, JalTargetComesBackRelative) {
  // JAL x1, +0x100 at 0x10: stored as the target 0x110's bits 20..1 from
  // the top down.
  Bytes data(28, 0);
  const Bytes stored = test_support::from_hex("ef 00 00 88");
  std::copy(stored.begin(), stored.end(), data.begin() + 0x10);
  const Bytes decoded = decode_in_pieces(data, data.size());
  EXPECT_EQ(test_support::to_hex(decoded.data() + 0x10, 4), "ef 00 00 10");
}

}  // namespace
