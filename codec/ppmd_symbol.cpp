// Decoding one symbol: the first context tried codes it or an escape, and
// each escape moves down to the next shorter context with more symbols,
// leaving out those already ruled out.
#include "codec/ppmd_model.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct SymbolTables {
  uint8_t see_row[256];      // by the count of symbols not ruled out, less one
  uint8_t bin_column[256];   // by the suffix's state count, less one
  uint8_t high_bits[256];    // 8 for symbols from 0x40 up
};

constexpr SymbolTables make_symbol_tables() {
  SymbolTables tables{};
  tables.bin_column[0] = 0;
  tables.bin_column[1] = 2;
  for (unsigned i = 2; i < 11; ++i) tables.bin_column[i] = 4;
  for (unsigned i = 11; i < 256; ++i) tables.bin_column[i] = 6;
  unsigned i = 0;
  for (; i < 3; ++i) tables.see_row[i] = static_cast<uint8_t>(i);
  for (unsigned row = i, left = 1; i < 256; ++i) {
    tables.see_row[i] = static_cast<uint8_t>(row);
    if (--left == 0) left = ++row - 2;
  }
  for (unsigned k = 0x40; k < 256; ++k) tables.high_bits[k] = 8;
  return tables;
}

constexpr SymbolTables kTables = make_symbol_tables();

// How far a binary context's probability moves towards what was seen.
unsigned probability_step(unsigned probability) {
  return (probability + (1u << (kPpmdPeriodBits - 2))) >> kPpmdPeriodBits;
}

uint16_t* binary_probability(PpmdModel* model) {
  PpmdContext* context = model->min_context;
  const PpmdState* state = ppmd_one_state(context);
  model->hi_bits_flag = kTables.high_bits[model->found_state->symbol];
  const unsigned column = model->prev_success +
                          kTables.bin_column[ppmd_suffix(model, context)->num_stats - 1] +
                          model->hi_bits_flag + 2 * kTables.high_bits[state->symbol] +
                          ((static_cast<uint32_t>(model->run_length) >> 26) & 0x20);
  return &model->bin_summ[state->freq - 1][column];
}

// The escape frequency of the context with masked symbols ruled out, and
// the SEE cell it came from.
PpmdSee* escape_estimate(PpmdModel* model, unsigned masked, uint32_t* esc_freq) {
  const PpmdContext* context = model->min_context;
  if (context->num_stats == 256) {
    *esc_freq = 1;
    return &model->dummy_see;
  }
  const unsigned left = context->num_stats - masked;
  PpmdSee* see = model->see[kTables.see_row[left - 1]] +
                 (left < static_cast<unsigned>(ppmd_suffix(model, context)->num_stats) -
                             context->num_stats) +
                 2 * static_cast<unsigned>(context->summ_freq < 11 * context->num_stats) +
                 4 * static_cast<unsigned>(masked > left) + model->hi_bits_flag;
  const unsigned r = see->summ >> see->shift;
  see->summ = static_cast<uint16_t>(see->summ - r);
  *esc_freq = r + (r == 0);
  return see;
}

void see_update(PpmdSee* see) {
  if (see->shift < kPpmdPeriodBits && --see->count == 0) {
    see->summ = static_cast<uint16_t>(see->summ << 1);
    see->count = static_cast<uint8_t>(3 << see->shift++);
  }
}

// The updates after a symbol, here beside the decoding so that they inline
// into it: found in the first context tried (a binary one, the first state
// of a larger one, another state of it) or past escapes.
void next_context(PpmdModel* model) {
  const uint32_t successor = ppmd_successor(model->found_state);
  if (model->order_fall == 0 && successor > model->memory.text) {
    model->min_context = model->max_context = ppmd_context(model, successor);
  } else {
    ppmd_update_or_restart(model);
  }
}

void update_bin(PpmdModel* model) {
  PpmdState* state = model->found_state;
  state->freq = static_cast<uint8_t>(state->freq + (state->freq < 128 ? 1 : 0));
  model->prev_success = 1;
  model->run_length = static_cast<int32_t>(static_cast<uint32_t>(model->run_length) + 1);
  next_context(model);
}

void update_first(PpmdModel* model) {
  PpmdState* state = model->found_state;
  model->prev_success = 2u * state->freq > model->min_context->summ_freq;
  model->run_length =
      static_cast<int32_t>(static_cast<uint32_t>(model->run_length) + model->prev_success);
  model->min_context->summ_freq = static_cast<uint16_t>(model->min_context->summ_freq + 4);
  state->freq = static_cast<uint8_t>(state->freq + 4);
  if (state->freq > kPpmdMaxFreq) ppmd_rescale(model);
  next_context(model);
}

void update_later(PpmdModel* model) {
  PpmdState* state = model->found_state;
  state->freq = static_cast<uint8_t>(state->freq + 4);
  model->min_context->summ_freq = static_cast<uint16_t>(model->min_context->summ_freq + 4);
  if (state[0].freq > state[-1].freq) {
    ppmd_swap_states(&state[0], &state[-1]);
    model->found_state = --state;
    if (state->freq > kPpmdMaxFreq) ppmd_rescale(model);
  }
  next_context(model);
}

void update_escaped(PpmdModel* model) {
  PpmdState* state = model->found_state;
  state->freq = static_cast<uint8_t>(state->freq + 4);
  model->min_context->summ_freq = static_cast<uint16_t>(model->min_context->summ_freq + 4);
  if (state->freq > kPpmdMaxFreq) ppmd_rescale(model);
  model->run_length = model->init_run_length;
  ppmd_update_or_restart(model);
}

// The first context, of several states: a symbol, or -3 for an escape
// with its symbols masked.
int decode_first(PpmdModel* model, PpmdRange* range, uint8_t* mask) {
  PpmdContext* context = model->min_context;
  PpmdState* s = ppmd_stats(model, context);
  const uint32_t count = ppmd_range_threshold(range, context->summ_freq);
  uint32_t high = s->freq;
  if (count < high) {
    ppmd_range_decode(range, 0, s->freq);
    model->found_state = s;
    const uint8_t symbol = s->symbol;
    update_first(model);
    return symbol;
  }
  model->prev_success = 0;
  for (unsigned i = context->num_stats - 1u; i > 0; --i) {
    if ((high += (++s)->freq) > count) {
      ppmd_range_decode(range, high - s->freq, s->freq);
      model->found_state = s;
      const uint8_t symbol = s->symbol;
      update_later(model);
      return symbol;
    }
  }
  if (count >= context->summ_freq) return -2;
  model->hi_bits_flag = kTables.high_bits[model->found_state->symbol];
  ppmd_range_decode(range, high, context->summ_freq - high);
  memset(mask, 0xFF, 256);
  const PpmdState* stats = ppmd_stats(model, context);
  for (unsigned i = 0; i < context->num_stats; ++i) mask[stats[i].symbol] = 0;
  return -3;
}

// The first context, of one state.
int decode_binary(PpmdModel* model, PpmdRange* range, uint8_t* mask) {
  uint16_t* probability = binary_probability(model);
  const unsigned p = *probability;
  if (ppmd_range_bit(range, p, kPpmdBinScale) == 0) {
    *probability = static_cast<uint16_t>(p + (1u << kPpmdIntBits) - probability_step(p));
    model->found_state = ppmd_one_state(model->min_context);
    const uint8_t symbol = model->found_state->symbol;
    update_bin(model);
    return symbol;
  }
  *probability = static_cast<uint16_t>(p - probability_step(p));
  model->init_esc = kExpEscape[*probability >> 10];
  memset(mask, 0xFF, 256);
  mask[ppmd_one_state(model->min_context)->symbol] = 0;
  model->prev_success = 0;
  return -3;
}

// A context past an escape: a symbol, -3 for another escape, -1 or -2.
int decode_masked(PpmdModel* model, PpmdRange* range, uint8_t* mask) {
  const unsigned masked = model->min_context->num_stats;
  do {
    ++model->order_fall;
    if (model->min_context->suffix == 0) return -1;
    model->min_context = ppmd_suffix(model, model->min_context);
  } while (model->min_context->num_stats == masked);
  PpmdContext* context = model->min_context;
  PpmdState* const stats = ppmd_stats(model, context);
  const PpmdState* const end = stats + context->num_stats;
  // A symbol still possible has 0xFF in mask, one ruled out 0: the sums
  // take no branch on which it is, which the processor could not guess.
  uint32_t high = 0;
  for (const PpmdState* s = stats; s != end; ++s) high += s->freq & mask[s->symbol];
  uint32_t freq_sum = 0;
  PpmdSee* see = escape_estimate(model, masked, &freq_sum);
  freq_sum += high;
  const uint32_t count = ppmd_range_threshold(range, freq_sum);
  if (count < high) {
    // Ends within the context: the sum of them all is above count.
    PpmdState* s = stats;
    uint32_t below = s->freq & mask[s->symbol];
    while (below <= count) {
      ++s;
      below += s->freq & mask[s->symbol];
    }
    ppmd_range_decode(range, below - s->freq, s->freq);
    see_update(see);
    model->found_state = s;
    const uint8_t symbol = s->symbol;
    update_escaped(model);
    return symbol;
  }
  if (count >= freq_sum) return -2;
  ppmd_range_decode(range, high, freq_sum - high);
  see->summ = static_cast<uint16_t>(see->summ + freq_sum);
  for (const PpmdState* s = stats; s != end; ++s) mask[s->symbol] = 0;
  return -3;
}

}  // namespace

int ppmd_decode_symbol(PpmdModel* model, PpmdRange* range) {
  uint8_t mask[256];
  int result = model->min_context->num_stats != 1 ? decode_first(model, range, mask)
                                                   : decode_binary(model, range, mask);
  while (result == -3) result = decode_masked(model, range, mask);
  return result;
}
