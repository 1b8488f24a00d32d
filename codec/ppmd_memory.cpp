/*
 * Hands out pieces of one fixed block by offset from its base, with 0 for none. Text starts at the
 * bottom; above it the units have a gap, taken from below by ppmd_alloc_units and from above by
 * ppmd_alloc_context. Freed pieces go into a list for their size class and come back last in,
 * first out. When list and gap are used up, free neighbours are glued, a larger piece is split, or
 * units take room from the text. Attach, then restart, must come before the first allocation.
 */
#include "codec/ppmd_memory.h"

#include "platform/platform.h"

namespace {

// A free block while the free lists are glued: stamp 0 (a used unit starts
// with a context's state count or a state's symbol and nonzero frequency).
struct __attribute__((may_alias)) FreeNode {
  uint16_t stamp;
  uint16_t units;
  uint32_t next;
  uint32_t prev;
};

unsigned units_of(unsigned index) { return kPpmdUnits.units_of[index]; }
unsigned index_of(unsigned units) { return kPpmdUnits.index_of[units - 1]; }
uint32_t bytes_of(unsigned units) { return units * kPpmdUnitSize; }

FreeNode* node_at(PpmdMemory* memory, uint32_t offset) {
  return reinterpret_cast<FreeNode*>(ppmd_at(memory, offset));
}

void insert_node(PpmdMemory* memory, uint32_t offset, unsigned index) {
  // The link overwrites the block's first 4 bytes, so contents still needed must be copied out
  // before.
  memcpy(ppmd_at(memory, offset), &memory->free_list[index], 4);
  memory->free_list[index] = offset;
}

uint32_t remove_node(PpmdMemory* memory, unsigned index) {
  const uint32_t offset = memory->free_list[index];
  memcpy(&memory->free_list[index], ppmd_at(memory, offset), 4);
  return offset;
}

// Frees the units of a block of old_index's size past those of new_index.
void split_block(PpmdMemory* memory, uint32_t offset, unsigned old_index, unsigned new_index) {
  // old_index must be the larger class. What is left may match no class: 5 units between classes
  // of 4 and 6 become a block of 4 and one of 1, which goes to list 5 - 4 - 1 = 0.
  const unsigned units = units_of(old_index) - units_of(new_index);
  offset += bytes_of(units_of(new_index));
  unsigned index = index_of(units);
  if (units_of(index) != units) {
    const unsigned fitting = units_of(--index);
    insert_node(memory, offset + bytes_of(fitting), units - fitting - 1);
  }
  insert_node(memory, offset, index);
}

// Links every free block into one ring from the guard past the end, in the
// reverse order of the lists.
uint32_t link_free_blocks(PpmdMemory* memory) {
  const uint32_t head = memory->align_offset + memory->size;
  uint32_t last = head;
  for (unsigned i = 0; i < kPpmdIndexCount; ++i) {
    const uint16_t units = static_cast<uint16_t>(units_of(i));
    uint32_t next = memory->free_list[i];
    memory->free_list[i] = 0;
    while (next != 0) {
      FreeNode* node = node_at(memory, next);
      node->next = last;
      node_at(memory, last)->prev = next;
      last = next;
      // The list's link shares its bytes with stamp and units, so it is read before they are
      // written; next and prev lie behind it.
      memcpy(&next, node, 4);
      node->stamp = 0;
      node->units = units;
    }
  }
  FreeNode* guard = node_at(memory, head);
  guard->stamp = 1;
  guard->next = last;
  node_at(memory, last)->prev = head;
  // The gap's bytes could look like a free block, so its start gets a nonzero stamp, as the guard
  // does. An empty gap has no unit of its own to mark.
  if (memory->lo_unit != memory->hi_unit) node_at(memory, memory->lo_unit)->stamp = 1;
  return head;
}

// Each free block takes in the free blocks right after it.
void glue_neighbours(PpmdMemory* memory, uint32_t head) {
  for (uint32_t at = node_at(memory, head)->next; at != head;) {
    FreeNode* node = node_at(memory, at);
    uint32_t units = node->units;
    for (;;) {
      FreeNode* after = node_at(memory, at + bytes_of(units));
      units += after->units;
      // The units field has 16 bits, so a sum of 0x10000 or more stays unglued.
      if (after->stamp != 0 || units >= 0x10000) break;
      node_at(memory, after->prev)->next = after->next;
      node_at(memory, after->next)->prev = after->prev;
      node->units = static_cast<uint16_t>(units);
    }
    at = node->next;
  }
}

void refill_lists(PpmdMemory* memory, uint32_t head) {
  for (uint32_t at = node_at(memory, head)->next; at != head;) {
    const uint32_t next = node_at(memory, at)->next;
    unsigned units = node_at(memory, at)->units;
    // The last list holds blocks of 128 units: a run of 300 gives 128, 128 and then 44.
    for (; units > 128; units -= 128, at += bytes_of(128)) {
      insert_node(memory, at, kPpmdIndexCount - 1);
    }
    unsigned index = index_of(units);
    if (units_of(index) != units) {
      const unsigned fitting = units_of(--index);
      insert_node(memory, at + bytes_of(fitting), units - fitting - 1);
    }
    insert_node(memory, at, index);
    at = next;
  }
}

void glue_free_blocks(PpmdMemory* memory) {
  // Gluing walks all the free blocks, so it waits until 255 requests have found no larger block.
  memory->glue_count = 255;
  const uint32_t head = link_free_blocks(memory);
  glue_neighbours(memory, head);
  refill_lists(memory, head);
}

uint32_t alloc_units_rare(PpmdMemory* memory, unsigned index) {
  if (memory->glue_count == 0) {
    glue_free_blocks(memory);
    if (memory->free_list[index] != 0) return remove_node(memory, index);
  }
  unsigned larger = index;
  do {
    if (++larger == kPpmdIndexCount) {
      // Last, the units grow down into the text's room.
      const uint32_t bytes = bytes_of(units_of(index));
      --memory->glue_count;
      // At least one byte must stay between text and units: for 24 bytes a room of 25 will do,
      // while 24 gives 0.
      if (memory->units_start - memory->text <= bytes) return 0;
      memory->units_start -= bytes;
      return memory->units_start;
    }
  } while (memory->free_list[larger] == 0);
  const uint32_t offset = remove_node(memory, larger);
  split_block(memory, offset, larger, index);
  return offset;
}

}  // namespace

void ppmd_memory_attach(PpmdMemory* memory, uint8_t* block, uint32_t size) {
  memory->base = block;
  memory->size = size;
  // Makes align_offset + size a multiple of 4, so units counted from the end are aligned: size
  // 0x1001 gives 3 and an end at 0x1004. The result is 1 to 4, never 0, which keeps offset 0 free
  // to mean none.
  memory->align_offset = 4 - (size & 3);
}

void ppmd_memory_restart(PpmdMemory* memory) {
  memset(memory->free_list, 0, sizeof(memory->free_list));
  memory->text = memory->align_offset;
  memory->hi_unit = memory->text + memory->size;
  // Units get about 7/8 of the memory: of 4096 bytes, 12-byte units take 294 * 12 = 3528 and the
  // text 568. Dividing first keeps whole units and the product within 32 bits.
  memory->lo_unit = memory->units_start =
      memory->hi_unit - memory->size / 8 / kPpmdUnitSize * 7 * kPpmdUnitSize;
  memory->glue_count = 0;
}

uint32_t ppmd_alloc_units(PpmdMemory* memory, unsigned index) {
  if (memory->free_list[index] != 0) return remove_node(memory, index);
  const uint32_t bytes = bytes_of(units_of(index));
  if (bytes <= memory->hi_unit - memory->lo_unit) {
    const uint32_t offset = memory->lo_unit;
    memory->lo_unit += bytes;
    return offset;
  }
  return alloc_units_rare(memory, index);
}

uint32_t ppmd_alloc_context(PpmdMemory* memory) {
  if (memory->hi_unit != memory->lo_unit) return memory->hi_unit -= kPpmdUnitSize;
  if (memory->free_list[0] != 0) return remove_node(memory, 0);
  return alloc_units_rare(memory, 0);
}

uint32_t ppmd_expand_units(PpmdMemory* memory, uint32_t offset, unsigned old_units) {
  const unsigned index = index_of(old_units);
  // The class may have a spare unit: with classes of 4 and 6, growing from 5 stays in place and
  // growing from 4 moves. If the move fails, the old block is untouched.
  if (index == index_of(old_units + 1)) return offset;
  const uint32_t moved = ppmd_alloc_units(memory, index + 1);
  if (moved == 0) return 0;
  memcpy(ppmd_at(memory, moved), ppmd_at(memory, offset), bytes_of(old_units));
  insert_node(memory, offset, index);
  return moved;
}

uint32_t ppmd_shrink_units(PpmdMemory* memory, uint32_t offset, unsigned old_units,
                           unsigned new_units) {
  const unsigned old_index = index_of(old_units);
  const unsigned new_index = index_of(new_units);
  if (old_index == new_index) return offset;
  // A free block of the right class is preferred to a cut, so the old one stays in one piece. The
  // caller must go on with the returned offset.
  if (memory->free_list[new_index] != 0) {
    const uint32_t moved = remove_node(memory, new_index);
    memcpy(ppmd_at(memory, moved), ppmd_at(memory, offset), bytes_of(new_units));
    insert_node(memory, offset, old_index);
    return moved;
  }
  split_block(memory, offset, old_index, new_index);
  return offset;
}

void ppmd_free_units(PpmdMemory* memory, uint32_t offset, unsigned units) {
  insert_node(memory, offset, index_of(units));
}
