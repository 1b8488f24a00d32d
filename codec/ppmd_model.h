// The PPMd variant H model (Shkarin's PPM with information inheritance):
// contexts of up to the order's length, each with the states of the symbols
// seen after it, escapes weighed by secondary estimation (SEE), binary
// contexts by their own adaptive table.
#pragma once

#include <stdint.h>

#include "codec/ppmd_memory.h"
#include "codec/ppmd_range.h"

inline constexpr unsigned kPpmdMinOrder = 2;
inline constexpr unsigned kPpmdMaxOrder = 64;
// Binary contexts' probabilities are fixed-point, out of 2^14; they and the
// SEE cells adapt over periods of up to 2^7 updates.
inline constexpr unsigned kPpmdIntBits = 7;
inline constexpr unsigned kPpmdPeriodBits = 7;
inline constexpr unsigned kPpmdBinScale = 1u << (kPpmdIntBits + kPpmdPeriodBits);
// A state's frequency past this halves its context's.
inline constexpr unsigned kPpmdMaxFreq = 124;

struct __attribute__((may_alias)) PpmdState {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successor_low;
  uint16_t successor_high;
};

// With one state, the state stands where summ_freq and stats are.
struct __attribute__((may_alias)) PpmdContext {
  uint16_t num_stats;
  uint16_t summ_freq;
  uint32_t stats;
  uint32_t suffix;
};

struct PpmdSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
};

struct PpmdModel {
  PpmdMemory memory;
  PpmdContext* min_context;
  PpmdContext* max_context;
  PpmdState* found_state;
  unsigned order_fall;
  unsigned init_esc;
  unsigned prev_success;
  unsigned max_order;
  unsigned hi_bits_flag;
  int32_t run_length;
  int32_t init_run_length;
  PpmdSee see[25][16];
  PpmdSee dummy_see;
  uint16_t bin_summ[128][64];
};

// Every context forgotten: the order-0 context of all 256 symbols alone.
void ppmd_model_restart(PpmdModel* model);
void ppmd_model_init(PpmdModel* model, unsigned max_order);

// The next symbol, or -1 for the end mark and -2 for data no encoder makes.
int ppmd_decode_symbol(PpmdModel* model, PpmdRange* range);

// Halves every frequency of the context, the found state moved first.
void ppmd_rescale(PpmdModel* model);
// The contexts after a symbol brought up to date, or, with no memory left
// for them, every context forgotten.
void ppmd_update_or_restart(PpmdModel* model);

inline PpmdState* ppmd_one_state(PpmdContext* context) {
  return reinterpret_cast<PpmdState*>(&context->summ_freq);
}
inline PpmdContext* ppmd_context(const PpmdModel* model, uint32_t offset) {
  return reinterpret_cast<PpmdContext*>(ppmd_at(&model->memory, offset));
}
inline PpmdState* ppmd_stats(const PpmdModel* model, const PpmdContext* context) {
  return reinterpret_cast<PpmdState*>(ppmd_at(&model->memory, context->stats));
}
inline PpmdContext* ppmd_suffix(const PpmdModel* model, const PpmdContext* context) {
  return ppmd_context(model, context->suffix);
}
inline uint32_t ppmd_successor(const PpmdState* state) {
  return state->successor_low | (static_cast<uint32_t>(state->successor_high) << 16);
}
inline void ppmd_set_successor(PpmdState* state, uint32_t successor) {
  state->successor_low = static_cast<uint16_t>(successor);
  state->successor_high = static_cast<uint16_t>(successor >> 16);
}
inline void ppmd_swap_states(PpmdState* a, PpmdState* b) {
  const PpmdState keep = *a;
  *a = *b;
  *b = keep;
}
