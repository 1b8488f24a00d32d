/*
 * Extends the context tree after a decoded symbol, halves frequencies, and builds the tree afresh.
 * A successor no higher than the text's end is a place in the text whose context is not made yet;
 * a higher one is a context. The decoder leaves min_context where the symbol was found and
 * max_context where it began; the update adds the symbol to the contexts between them, then sets
 * both to the next context. A failed allocation leaves changes half made, and
 * ppmd_update_or_restart then discards the whole tree instead of undoing them.
 */
#include "codec/ppmd_model.h"

#include "platform/platform.h"

namespace {

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

uint32_t offset_of(const PpmdModel* model, const void* place) {
  return ppmd_offset(&model->memory, place);
}

PpmdState* find_symbol(const PpmdModel* model, PpmdContext* context, uint8_t symbol) {
  if (context->num_stats == 1) return ppmd_one_state(context);
  // The scan has no end test, so the symbol must be in the context; a suffix holds every symbol of
  // the longer contexts above it.
  PpmdState* state = ppmd_stats(model, context);
  while (state->symbol != symbol) ++state;
  return state;
}

// The frequency a new context's one state inherits from the state of its
// symbol in the context it grows from.
uint8_t inherited_freq(const PpmdModel* model, PpmdContext* context, uint8_t symbol) {
  if (context->num_stats == 1) return ppmd_one_state(context)->freq;
  const PpmdState* state = find_symbol(model, context, symbol);
  const uint32_t cf = state->freq - 1u;
  const uint32_t s0 = context->summ_freq - context->num_stats - cf;
  // With freq 11, 3 states and summ_freq 17, cf is 10 and s0 is 4, so add is 31 / 8 = 3 and the
  // new state starts at 4.
  const uint32_t add = 2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (2 * s0);
  return static_cast<uint8_t>(1 + add);
}

// The contexts from the found state's successor in the text up to the
// order, each of one state; null when memory runs out.
PpmdContext* create_successors(PpmdModel* model, bool skip) {
  PpmdContext* context = model->min_context;
  const uint32_t up_branch = ppmd_successor(model->found_state);
  const uint8_t symbol = model->found_state->symbol;
  PpmdState* path[kPpmdMaxOrder];
  unsigned count = 0;
  // With skip, the caller links the found state itself.
  if (!skip) path[count++] = model->found_state;
  while (context->suffix != 0) {
    context = ppmd_suffix(model, context);
    PpmdState* state = find_symbol(model, context, symbol);
    const uint32_t successor = ppmd_successor(state);
    // A successor other than the text place is a context already made; the new chain hangs from
    // it.
    if (successor != up_branch) {
      context = ppmd_context(model, successor);
      if (count == 0) return context;
      break;
    }
    path[count++] = state;
  }
  PpmdState up{};
  // A successor in the text points just past its symbol, so the byte there is the one that
  // followed.
  up.symbol = *ppmd_at(&model->memory, up_branch);
  ppmd_set_successor(&up, up_branch + 1);
  up.freq = inherited_freq(model, context, up.symbol);
  // Works from the shortest context to the longest, as each child's suffix must exist first.
  do {
    const uint32_t child_offset = ppmd_alloc_context(&model->memory);
    if (child_offset == 0) return nullptr;
    PpmdContext* child = ppmd_context(model, child_offset);
    child->num_stats = 1;
    *ppmd_one_state(child) = up;
    child->suffix = offset_of(model, context);
    ppmd_set_successor(path[--count], child_offset);
    context = child;
  } while (count != 0);
  return context;
}

// The found symbol gains in the context one order below.
void update_suffix(PpmdModel* model) {
  PpmdContext* context = ppmd_suffix(model, model->min_context);
  const uint8_t symbol = model->found_state->symbol;
  if (context->num_stats == 1) {
    PpmdState* state = ppmd_one_state(context);
    if (state->freq < 32) ++state->freq;
    return;
  }
  PpmdState* state = ppmd_stats(model, context);
  if (state->symbol != symbol) {
    do ++state;
    while (state->symbol != symbol);
    // A tie moves forward too, but by one place at most, so the list is only roughly sorted: a 6
    // behind a 7 stays and becomes 8.
    if (state[0].freq >= state[-1].freq) {
      ppmd_swap_states(&state[0], &state[-1]);
      --state;
    }
  }
  // The last gain is from 114 to 116, so no rescale is needed here.
  if (state->freq < kPpmdMaxFreq - 9) {
    state->freq = static_cast<uint8_t>(state->freq + 2);
    context->summ_freq = static_cast<uint16_t>(context->summ_freq + 2);
  }
}

// Makes room for one more state in a context of ns1 states; false when
// memory runs out.
bool grow_context(PpmdModel* model, PpmdContext* context, unsigned ns) {
  const unsigned ns1 = context->num_stats;
  if (ns1 != 1) {
    // Two 6-byte states fill a unit: a fourth state fits the second unit's spare half, a fifth
    // needs a third unit.
    if ((ns1 & 1) == 0) {
      const uint32_t moved = ppmd_expand_units(&model->memory, context->stats, ns1 >> 1);
      if (moved == 0) return false;
      context->stats = moved;
    }
    // ns is the state count where the symbol was found. With ns1 2, ns 9 and summ_freq 16, the sum
    // gains 1 + 2 = 3.
    context->summ_freq = static_cast<uint16_t>(
        context->summ_freq + (2 * ns1 < ns) +
        2 * ((4 * ns1 <= ns) & (context->summ_freq <= 8 * ns1)));
    return true;
  }
  const uint32_t stats = ppmd_alloc_units(&model->memory, 0);
  if (stats == 0) return false;
  PpmdState* state = reinterpret_cast<PpmdState*>(ppmd_at(&model->memory, stats));
  *state = *ppmd_one_state(context);
  // The one state lies over summ_freq and stats, so it is copied out before either is written.
  context->stats = stats;
  // 29 doubles to 58; 30 and above become 120.
  state->freq = state->freq < kPpmdMaxFreq / 4 - 1 ? static_cast<uint8_t>(state->freq * 2)
                                                   : static_cast<uint8_t>(kPpmdMaxFreq - 4);
  context->summ_freq = static_cast<uint16_t>(state->freq + model->init_esc + (ns > 3));
  return true;
}

// Adds the found symbol to every context from the longest down to the one
// it was found in.
bool add_symbol_above(PpmdModel* model, uint32_t successor) {
  const unsigned ns = model->min_context->num_stats;
  // With one state, summ_freq is really that state's bytes, but then min_context is also
  // max_context and the loop below never uses s0.
  const uint32_t s0 = model->min_context->summ_freq - ns - (model->found_state->freq - 1u);
  for (PpmdContext* c = model->max_context; c != model->min_context; c = ppmd_suffix(model, c)) {
    const unsigned ns1 = c->num_stats;
    if (!grow_context(model, c, ns)) return false;
    // With found freq 10, s0 17 and c's summ_freq 20, cf is 520 and sf 37; 520 passes 6, 9 and 12
    // times sf but not 15, so the new state gets 6.
    uint32_t cf = 2u * model->found_state->freq * (c->summ_freq + 6u);
    const uint32_t sf = s0 + c->summ_freq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summ_freq = static_cast<uint16_t>(c->summ_freq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->summ_freq = static_cast<uint16_t>(c->summ_freq + cf);
    }
    // Read again, since growing may have moved the list.
    PpmdState* state = ppmd_stats(model, c) + ns1;
    ppmd_set_successor(state, successor);
    state->symbol = model->found_state->symbol;
    state->freq = static_cast<uint8_t>(cf);
    c->num_stats = static_cast<uint16_t>(ns1 + 1);
  }
  return true;
}

bool update_model(PpmdModel* model) {
  uint32_t found_successor = ppmd_successor(model->found_state);
  if (model->found_state->freq < kPpmdMaxFreq / 4 && model->min_context->suffix != 0) {
    update_suffix(model);
  }
  // Found at full order with the successor still in the text: the contexts are made and no text
  // byte is stored.
  if (model->order_fall == 0) {
    model->min_context = model->max_context = create_successors(model, true);
    if (model->min_context == nullptr) return false;
    ppmd_set_successor(model->found_state, offset_of(model, model->min_context));
    return true;
  }
  PpmdMemory* memory = &model->memory;
  *ppmd_at(memory, memory->text++) = model->found_state->symbol;
  uint32_t successor = memory->text;
  if (memory->text >= memory->units_start) return false;
  if (found_successor != 0) {
    if (found_successor <= successor) {  // still in the text: no context yet
      PpmdContext* created = create_successors(model, false);
      if (created == nullptr) return false;
      found_successor = offset_of(model, created);
    }
    // The next context is one symbol longer. Once it has full order, the states added above lead
    // straight to it, not to the text.
    if (--model->order_fall == 0) {
      successor = found_successor;
      if (model->max_context != model->min_context) --memory->text;
    }
  } else {
    // Only the root's states start with successor 0, so the root itself is the next context.
    ppmd_set_successor(model->found_state, successor);
    found_successor = offset_of(model, model->min_context);
  }
  if (!add_symbol_above(model, successor)) return false;
  model->max_context = model->min_context = ppmd_context(model, found_successor);
  return true;
}

// Drops states whose frequency halved to zero.
void drop_unused(PpmdModel* model, PpmdState* last, unsigned* esc_freq) {
  PpmdContext* context = model->min_context;
  PpmdState* stats = ppmd_stats(model, context);
  const unsigned old_count = context->num_stats;
  unsigned dropped = 0;
  // Sorting put the zeros last, and the found state in front is never zero, which ends the scan.
  // Each dropped state adds one to the escape.
  do ++dropped;
  while ((--last)->freq == 0);
  *esc_freq += dropped;
  context->num_stats = static_cast<uint16_t>(old_count - dropped);
  if (context->num_stats == 1) {
    PpmdState keep = *stats;
    // Frequency 64 with escape 5 goes to 32 and 2, then 16 and 1.
    do {
      keep.freq = static_cast<uint8_t>(keep.freq - (keep.freq >> 1));
      *esc_freq >>= 1;
    } while (*esc_freq > 1);
    // The list is freed before the state is written back over the stats offset.
    ppmd_free_units(&model->memory, context->stats, (old_count + 1) >> 1);
    *(model->found_state = ppmd_one_state(context)) = keep;
    return;
  }
  const unsigned n0 = (old_count + 1) >> 1;
  const unsigned n1 = (context->num_stats + 1u) >> 1;
  if (n0 != n1) context->stats = ppmd_shrink_units(&model->memory, context->stats, n0, n1);
}

}  // namespace

void ppmd_rescale(PpmdModel* model) {
  PpmdContext* context = model->min_context;
  PpmdState* stats = ppmd_stats(model, context);
  PpmdState* s = model->found_state;
  {
    const PpmdState keep = *s;
    for (; s != stats; --s) s[0] = s[-1];
    *s = keep;
  }
  unsigned esc_freq = context->summ_freq - s->freq;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  // Below full order halving rounds up, so a 1 stays 1; at full order it becomes 0 and is dropped.
  const unsigned adder = model->order_fall != 0;
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  unsigned sum_freq = s->freq;
  for (unsigned i = context->num_stats - 1u; i > 0; --i) {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sum_freq += s->freq;
    if (s[0].freq > s[-1].freq) {
      PpmdState* hole = s;
      const PpmdState keep = *hole;
      do hole[0] = hole[-1];
      while (--hole != stats && keep.freq > hole[-1].freq);
      *hole = keep;
    }
  }
  if (s->freq == 0) {
    drop_unused(model, s, &esc_freq);
    // A lone state now covers summ_freq, which must not be written.
    if (context->num_stats == 1) return;
  }
  context->summ_freq = static_cast<uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
  // Shrinking may have moved the list. The found state still leads it: from above 124 it halves to
  // at least 64, while 124 gives at most 62.
  model->found_state = ppmd_stats(model, context);
}

void ppmd_update_or_restart(PpmdModel* model) {
  if (!update_model(model)) ppmd_model_restart(model);
}

void ppmd_model_restart(PpmdModel* model) {
  PpmdMemory* memory = &model->memory;
  ppmd_memory_restart(memory);
  model->order_fall = model->max_order;
  // Order 6 gives -7, order 64 gives -13; the sign selects half of the binary table's columns.
  model->run_length = model->init_run_length =
      -static_cast<int32_t>(model->max_order < 12 ? model->max_order : 12) - 1;
  model->prev_success = 0;
  memory->hi_unit -= kPpmdUnitSize;
  PpmdContext* root = ppmd_context(model, memory->hi_unit);
  model->min_context = model->max_context = root;
  root->suffix = 0;
  root->num_stats = 256;
  root->summ_freq = 256 + 1;
  root->stats = memory->lo_unit;
  model->found_state = ppmd_stats(model, root);
  memory->lo_unit += 256 / 2 * kPpmdUnitSize;
  for (unsigned i = 0; i < 256; ++i) {
    PpmdState* state = &model->found_state[i];
    state->symbol = static_cast<uint8_t>(i);
    state->freq = 1;
    ppmd_set_successor(state, 0);
  }
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      // Row i serves frequency i + 1. For i = 0 and k = 0 this is 16384 - 15581 / 2 = 8594.
      const uint16_t value = static_cast<uint16_t>(kPpmdBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) model->bin_summ[i][k + m] = value;
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    for (PpmdSee& see : model->see[i]) {
      see.shift = kPpmdPeriodBits - 4;
      see.summ = static_cast<uint16_t>((5 * i + 10) << see.shift);
      see.count = 4;
    }
  }
}

void ppmd_model_init(PpmdModel* model, unsigned max_order) {
  model->max_order = max_order;
  // Needs the memory attached already.
  ppmd_model_restart(model);
  // At this shift see_update leaves the cell alone.
  model->dummy_see.shift = kPpmdPeriodBits;
  model->dummy_see.summ = 0;
  model->dummy_see.count = 64;
}
