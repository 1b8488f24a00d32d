// The PPMd model's memory: one block the coder properties size, holding the
// text of the symbols seen from the bottom up and 12-byte units of contexts
// and state lists from the top down, with free lists by unit count. Its
// every choice (where a unit comes from, when blocks are glued) decides when
// the model runs out and restarts, so it must be the encoder's exactly.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kPpmdUnitSize = 12;
inline constexpr unsigned kPpmdIndexCount = 38;

struct PpmdUnitTables {
  uint8_t units_of[kPpmdIndexCount];  // the unit count of each free-list index
  uint8_t index_of[128];              // the smallest index holding n + 1 units
};

constexpr PpmdUnitTables make_ppmd_unit_tables() {
  PpmdUnitTables tables{};
  unsigned units = 0;
  for (unsigned i = 0; i < kPpmdIndexCount; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    for (; step > 0; --step) tables.index_of[units++] = static_cast<uint8_t>(i);
    tables.units_of[i] = static_cast<uint8_t>(units);
  }
  return tables;
}

inline constexpr PpmdUnitTables kPpmdUnits = make_ppmd_unit_tables();

// Places in the block are offsets from base; 0 is none (the text starts
// past it).
struct PpmdMemory {
  uint8_t* base;
  uint32_t size;  // as the properties ask
  uint32_t align_offset;
  uint32_t text;  // the next text byte
  uint32_t units_start;
  uint32_t lo_unit;  // [lo_unit, hi_unit) is untouched
  uint32_t hi_unit;
  uint32_t glue_count;
  uint32_t free_list[kPpmdIndexCount];
};

// The bytes to allocate for a model of size bytes: the units keep 4-byte
// alignment, and a guard unit follows the end.
inline uint64_t ppmd_memory_bytes(uint32_t size) {
  return static_cast<uint64_t>(4 - (size & 3)) + size + kPpmdUnitSize;
}
// Takes a block of ppmd_memory_bytes(size).
void ppmd_memory_attach(PpmdMemory* memory, uint8_t* block, uint32_t size);
// Everything free: the text empty, every unit untouched.
void ppmd_memory_restart(PpmdMemory* memory);

inline uint8_t* ppmd_at(const PpmdMemory* memory, uint32_t offset) {
  return memory->base + offset;
}
inline uint32_t ppmd_offset(const PpmdMemory* memory, const void* place) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(place) - memory->base);
}

// Each returns 0 when the memory has no room.
uint32_t ppmd_alloc_units(PpmdMemory* memory, unsigned index);
uint32_t ppmd_alloc_context(PpmdMemory* memory);
// The list of old_units units at offset moved to a block of one unit more,
// or left where it is when its block holds one more already.
uint32_t ppmd_expand_units(PpmdMemory* memory, uint32_t offset, unsigned old_units);
// The list at offset cut from old_units to new_units units; never fails.
uint32_t ppmd_shrink_units(PpmdMemory* memory, uint32_t offset, unsigned old_units,
                           unsigned new_units);
void ppmd_free_units(PpmdMemory* memory, uint32_t offset, unsigned units);
