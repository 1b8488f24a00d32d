// Each decoder walks the instruction slots its architecture aligns, finds the
// branch forms its encoder converts, and subtracts the slot's stream
// position from the stored absolute target. Only whole slots are touched, so
// a piece boundary never changes what a slot becomes.
#include "codec/branch_filter.h"

#include "base/endian.h"
#include "platform/platform.h"

namespace {

uint32_t load_be32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void store_be32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The top byte of a near call or jump displacement that the encoder takes
// for a real branch: a short distance forward or back.
bool is_x86_displacement_top(uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

// E8 (call) and E9 (jmp) with a 32-bit displacement. An E8/E9 that the
// encoder left alone marks the bytes after it; the mask remembers those of
// the last few positions (low nibble) and whether their fourth byte looked
// like a displacement top (high nibble), because the encoder skips
// conversions that would overlap or chain with them.
size_t decode_x86(BranchFilter* filter, uint8_t* data, size_t size) {
  static constexpr bool kConvertAfter[8] = {true, true, true, false, true, false, false, false};
  static constexpr uint32_t kCheckedByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  constexpr size_t kInstruction = 5;
  if (size < kInstruction) return 0;
  const uint32_t start = filter->position;
  uint32_t mask = filter->x86_prev_mask;
  uint32_t previous = filter->x86_prev_position;
  // Anything further back than one instruction no longer matters; keeping
  // the distance small keeps the arithmetic below from wrapping.
  if (start - previous > kInstruction) previous = start - kInstruction;
  size_t i = 0;
  while (i + kInstruction <= size) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint32_t here = start + static_cast<uint32_t>(i);
    const uint32_t distance = here - previous;
    previous = here;
    if (distance > kInstruction) {
      mask = 0;
    } else {
      for (uint32_t step = 0; step < distance; ++step) mask = (mask & 0x77) << 1;
    }
    uint8_t* operand = data + i + 1;
    if (is_x86_displacement_top(operand[3]) && kConvertAfter[(mask >> 1) & 7] &&
        (mask >> 1) < 0x10) {
      uint32_t value = load_le32(operand);
      uint32_t target;
      for (;;) {
        target = value - (here + static_cast<uint32_t>(kInstruction));
        if (mask == 0) break;
        const uint32_t shift = 24 - kCheckedByte[(mask >> 1) & 7] * 8;
        if (!is_x86_displacement_top(static_cast<uint8_t>(target >> shift))) break;
        value = target ^ (0xFFFFFFFFu >> (24 - shift));
      }
      operand[0] = static_cast<uint8_t>(target);
      operand[1] = static_cast<uint8_t>(target >> 8);
      operand[2] = static_cast<uint8_t>(target >> 16);
      operand[3] = (target >> 24) & 1 ? 0xFF : 0x00;
      i += kInstruction;
      mask = 0;
    } else {
      ++i;
      mask |= 1;
      if (is_x86_displacement_top(operand[3])) mask |= 0x10;
    }
  }
  filter->x86_prev_mask = mask;
  filter->x86_prev_position = previous;
  return i;
}

// "bl": opcode 18 with AA = 0 and LK = 1, a 24-bit word displacement.
size_t decode_powerpc(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    uint8_t* word = data + i;
    if ((word[0] >> 2) != 0x12 || (word[3] & 3) != 1) continue;
    const uint32_t value = load_be32(word) & 0x03FFFFFC;
    const uint32_t target = value - (start + static_cast<uint32_t>(i));
    word[0] = static_cast<uint8_t>(0x48 | ((target >> 24) & 0x03));
    word[1] = static_cast<uint8_t>(target >> 16);
    word[2] = static_cast<uint8_t>(target >> 8);
    word[3] = static_cast<uint8_t>((word[3] & 0x03) | target);
  }
  return i;
}

// 16-byte bundles of three 41-bit slots after a 5-bit template; the
// template says which slots are branch units. A "br.call"-style IP-relative
// branch keeps a 21-bit bundle displacement in imm20b (bits 13-32) and the
// sign (bit 36).
size_t decode_ia64(uint32_t start, uint8_t* data, size_t size) {
  // Bit n: slot n is a B unit (templates MIB, MBB, BBB, MMB, MFB).
  static constexpr uint8_t kBranchSlots[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint8_t* bundle = data + i;
    const uint8_t slots = kBranchSlots[bundle[0] & 0x1F];
    for (uint32_t slot = 0; slot < 3; ++slot) {
      if (((slots >> slot) & 1) == 0) continue;
      const uint32_t bit_position = 5 + 41 * slot;
      const uint32_t byte_position = bit_position >> 3;
      const uint32_t bit_shift = bit_position & 7;
      uint64_t raw = 0;
      for (uint32_t j = 0; j < 6; ++j)
        raw |= static_cast<uint64_t>(bundle[byte_position + j]) << (8 * j);
      uint64_t instruction = raw >> bit_shift;
      if (((instruction >> 37) & 0xF) != 0x5 || ((instruction >> 9) & 0x7) != 0) continue;
      uint32_t value = static_cast<uint32_t>((instruction >> 13) & 0xFFFFF);
      value |= static_cast<uint32_t>((instruction >> 36) & 1) << 20;
      const uint32_t target = ((value << 4) - (start + static_cast<uint32_t>(i))) >> 4;
      instruction &= ~(static_cast<uint64_t>(0x8FFFFF) << 13);
      instruction |= static_cast<uint64_t>(target & 0xFFFFF) << 13;
      instruction |= static_cast<uint64_t>(target & 0x100000) << (36 - 20);
      raw &= (uint64_t{1} << bit_shift) - 1;
      raw |= instruction << bit_shift;
      for (uint32_t j = 0; j < 6; ++j)
        bundle[byte_position + j] = static_cast<uint8_t>(raw >> (8 * j));
    }
  }
  return i;
}

// "bl": condition AL, opcode 1011, a 24-bit word displacement from the
// instruction's address plus 8.
size_t decode_arm(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    uint8_t* word = data + i;
    if (word[3] != 0xEB) continue;
    const uint32_t value = (load_le32(word) & 0x00FFFFFF) << 2;
    const uint32_t target = (value - (start + static_cast<uint32_t>(i) + 8)) >> 2;
    word[0] = static_cast<uint8_t>(target);
    word[1] = static_cast<uint8_t>(target >> 8);
    word[2] = static_cast<uint8_t>(target >> 16);
  }
  return i;
}

// The two-halfword Thumb "bl": 11110 high half, then 11111 low half, a
// 22-bit halfword displacement from the address plus 4.
size_t decode_arm_thumb(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  while (i + 4 <= size) {
    uint8_t* pair = data + i;
    if ((pair[1] & 0xF8) != 0xF0 || (pair[3] & 0xF8) != 0xF8) {
      i += 2;
      continue;
    }
    const uint32_t value =
        ((static_cast<uint32_t>(pair[1] & 7) << 19) | (static_cast<uint32_t>(pair[0]) << 11) |
         (static_cast<uint32_t>(pair[3] & 7) << 8) | pair[2])
        << 1;
    const uint32_t target = (value - (start + static_cast<uint32_t>(i) + 4)) >> 1;
    pair[1] = static_cast<uint8_t>(0xF0 | ((target >> 19) & 0x7));
    pair[0] = static_cast<uint8_t>(target >> 11);
    pair[3] = static_cast<uint8_t>(0xF8 | ((target >> 8) & 0x7));
    pair[2] = static_cast<uint8_t>(target);
    i += 4;
  }
  return i;
}

// "call": op 01 and a 30-bit word displacement, converted only when it fits
// in 22 bits plus sign (the top bits all equal).
size_t decode_sparc(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    uint8_t* word = data + i;
    if (!((word[0] == 0x40 && (word[1] & 0xC0) == 0x00) ||
          (word[0] == 0x7F && (word[1] & 0xC0) == 0xC0))) {
      continue;
    }
    const uint32_t value = load_be32(word) << 2;
    uint32_t target = (value - (start + static_cast<uint32_t>(i))) >> 2;
    target = (((0 - ((target >> 22) & 1)) << 22) & 0x3FFFFFFF) | (target & 0x3FFFFF) | 0x40000000;
    store_be32(word, target);
  }
  return i;
}

// "bl" with its 26-bit word displacement, and "adrp" with its 21-bit page
// displacement when that lies within +-512 MiB (the encoder leaves wider
// ones alone, since they are rarely real).
size_t decode_arm64(uint32_t start, uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    uint8_t* word = data + i;
    uint32_t instruction = load_le32(word);
    const uint32_t address = start + static_cast<uint32_t>(i);
    if ((instruction >> 26) == 0x25) {
      instruction = 0x94000000 | ((instruction - (address >> 2)) & 0x03FFFFFF);
      store_le32(word, instruction);
    } else if ((instruction & 0x9F000000) == 0x90000000) {
      const uint32_t value = ((instruction >> 29) & 3) | ((instruction >> 3) & 0x001FFFFC);
      if (((value + 0x00020000) & 0x001C0000) != 0) continue;
      const uint32_t target = value - (address >> 12);
      instruction &= 0x9000001F;
      instruction |= (target & 3) << 29;
      instruction |= (target & 0x0003FFFC) << 3;
      instruction |= (0 - (target & 0x00020000)) & 0x00E00000;
      store_le32(word, instruction);
    }
  }
  return i;
}

// JAL with rd x1 or x5 (calls), its 20-bit target stored absolute in a
// byte order that keeps the target's bits together; and an AUIPC paired with
// the instruction after it that uses its register (a 32-bit pc-relative
// address split in two), stored as a marker AUIPC with rd = x2 followed by
// the absolute address big-endian. An AUIPC with rd = x2 that only looks
// like that marker was swapped by the encoder, so the two forms are undone
// the same way they were made.
bool is_riscv_auipc_pair(uint32_t auipc, uint32_t next) {
  // rd of the AUIPC is rs1 of the next, whose opcode ends in binary 11.
  return (((auipc << 8) ^ (next - 3)) & 0xF8003) == 0;
}

// rd = x2, the packed opcode's low bits 11, and a packed rs1 other than x0
// or x2 (a pair is only made with such an rs1).
bool is_riscv_marker(uint32_t auipc, uint32_t packed_rs1) {
  return ((auipc - 0x3117) << 18) < (packed_rs1 & 0x1D);
}

size_t decode_riscv(uint32_t start, uint8_t* data, size_t size) {
  constexpr size_t kWindow = 8;
  size_t i = 0;
  for (; i + kWindow <= size; i += 2) {
    uint8_t* at = data + i;
    const uint32_t here = start + static_cast<uint32_t>(i);
    if (at[0] == 0xEF) {
      if ((at[1] & 0x0D) != 0) continue;
      const uint32_t target = (static_cast<uint32_t>(at[1] & 0xF0) << 13) |
                              static_cast<uint32_t>(at[2]) << 9 | static_cast<uint32_t>(at[3]) << 1;
      const uint32_t offset = target - here;
      at[1] = static_cast<uint8_t>((at[1] & 0x0F) | ((offset >> 8) & 0xF0));
      at[2] = static_cast<uint8_t>(((offset >> 16) & 0x0F) | ((offset >> 7) & 0x10) |
                                   ((offset << 4) & 0xE0));
      at[3] = static_cast<uint8_t>(((offset >> 4) & 0x7F) | ((offset >> 13) & 0x80));
      i += 4 - 2;
      continue;
    }
    if ((at[0] & 0x7F) != 0x17) continue;
    uint32_t auipc = load_le32(at);
    uint32_t next;
    if ((auipc & 0xE80) != 0) {
      // rd is neither x0 nor x2: a swapped look-alike marker, or untouched.
      next = load_le32(at + 4);
      if (!is_riscv_auipc_pair(auipc, next)) {
        i += 6 - 2;
        continue;
      }
      const uint32_t value = (auipc & 0xFFFFF000) + (next >> 20);
      auipc = 0x17 | 2 << 7 | next << 12;
      next = value;
    } else {
      const uint32_t packed_rs1 = auipc >> 27;
      if (!is_riscv_marker(auipc, packed_rs1)) {
        i += 4 - 2;
        continue;
      }
      const uint32_t offset = load_be32(at + 4) - here;
      next = (auipc >> 12) | offset << 20;
      auipc = 0x17 | packed_rs1 << 7 | ((offset + 0x800) & 0xFFFFF000);
    }
    store_le32(at, auipc);
    store_le32(at + 4, next);
    i += kWindow - 2;
  }
  return i;
}

}  // namespace

void branch_filter_init(BranchFilter* filter, BranchArch arch, uint32_t start_offset) {
  filter->arch = arch;
  filter->position = start_offset;
  filter->x86_prev_mask = 0;
  filter->x86_prev_position = start_offset - 5;
}

size_t branch_filter_decode(BranchFilter* filter, uint8_t* data, size_t size) {
  const uint32_t start = filter->position;
  size_t done = 0;
  switch (filter->arch) {
    case BranchArch::x86:
      done = decode_x86(filter, data, size);
      break;
    case BranchArch::powerpc:
      done = decode_powerpc(start, data, size);
      break;
    case BranchArch::ia64:
      done = decode_ia64(start, data, size);
      break;
    case BranchArch::arm:
      done = decode_arm(start, data, size);
      break;
    case BranchArch::arm_thumb:
      done = decode_arm_thumb(start, data, size);
      break;
    case BranchArch::sparc:
      done = decode_sparc(start, data, size);
      break;
    case BranchArch::arm64:
      done = decode_arm64(start, data, size);
      break;
    case BranchArch::riscv:
      done = decode_riscv(start, data, size);
      break;
  }
  filter->position = start + static_cast<uint32_t>(done);
  return done;
}
