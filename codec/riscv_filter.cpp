#include "codec/riscv_filter.h"

#include "ground/endian.h"

namespace {

constexpr uint32_t kAuipc = 0x17;
constexpr uint32_t kRdX2 = 2 << 7;
constexpr size_t kPairSize = 8;

uint32_t load_be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The J-type offset back in its scattered fields; the encoder stored the
// absolute target's bits 20..1 from the top down in bits 12..31.
void decode_jal(uint8_t* p, uint32_t pc) {
  const uint32_t target = (static_cast<uint32_t>(p[1] & 0xF0) << 13) |
                          static_cast<uint32_t>(p[2]) << 9 | static_cast<uint32_t>(p[3]) << 1;
  const uint32_t offset = target - pc;
  p[1] = static_cast<uint8_t>((p[1] & 0x0F) | ((offset >> 8) & 0xF0));  // offset[15:12]
  p[2] = static_cast<uint8_t>(((offset >> 16) & 0x0F) |                   // offset[19:16]
                              ((offset >> 7) & 0x10) |                    // offset[11]
                              ((offset << 4) & 0xE0));                    // offset[3:1]
  p[3] = static_cast<uint8_t>(((offset >> 4) & 0x7F) |                    // offset[10:4]
                              ((offset >> 13) & 0x80));                   // offset[20]
}

bool is_converted_jal(const uint8_t* p) {
  // Opcode 1101111 with rd x1 or x5.
  return p[0] == 0xEF && (p[1] & 0x0D) == 0;
}

// The second instruction is a 32-bit one whose rs1 is the AUIPC's rd.
bool pairs_with(uint32_t auipc, uint32_t second) {
  return ((second & 3) == 3) && ((second >> 15) & 0x1F) == ((auipc >> 7) & 0x1F);
}

// Returns how far to move on from an AUIPC at p.
size_t decode_auipc(uint8_t* p, uint32_t pc) {
  uint32_t first = load_le32(p);
  uint32_t second = load_le32(p + 4);
  const uint32_t rd = (first >> 7) & 0x1F;
  if (rd != 0 && rd != 2) {
    // The encoder leaves a pair like this only as the swapped form of an
    // AUIPC with rd x2.
    if (!pairs_with(first, second)) return 6;
    const uint32_t upper = (first & 0xFFFFF000) + (second >> 20);
    first = kAuipc | kRdX2 | second << 12;
    second = upper;
  } else {
    // A converted pair: rd x2, the low 2 bits of the second instruction
    // above the AUIPC fields, its base register in the top 5 bits.
    const uint32_t base = first >> 27;
    if ((first & 0x3FFF) != (kAuipc | kRdX2 | 3 << 12) || (base & 0x1D) == 0) return 4;
    const uint32_t offset = load_be(p + 4) - pc;
    second = first >> 12 | offset << 20;
    first = kAuipc | base << 7 | ((offset + 0x800) & 0xFFFFF000);
  }
  store_le32(p, first);
  store_le32(p + 4, second);
  return kPairSize;
}

}  // namespace

size_t riscv_filter_decode(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  while (i + kPairSize <= size) {
    uint8_t* p = data + i;
    const uint32_t pc = start + static_cast<uint32_t>(i);
    if (is_converted_jal(p)) {
      decode_jal(p, pc);
      i += 4;
    } else if ((p[0] & 0x7F) == kAuipc) {
      i += decode_auipc(p, pc);
    } else {
      i += 2;
    }
  }
  return i;
}
