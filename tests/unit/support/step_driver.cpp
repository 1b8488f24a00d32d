/*
 * Feeds a step decoder in a loop until it reports its end, fails, reaches the output limit or
 * stalls. Each round offers a window of untaken input and some output room, then advances by what
 * the step used.
 */
#include "unit/support/step_driver.h"

namespace test_support {

StepOutcome drive_steps(const StepFunction& step, const FinishedFunction& finished,
                        const Bytes& input, uint32_t seed, size_t out_limit) {
  StepOutcome outcome{false, {}, {}, 0};
  uint32_t state = seed;
  auto piece = [&](size_t whole) -> size_t {
    if (seed == 0) return whole;
    state = state * 1664525u + 1013904223u;
    // About one piece in four is 1 to 5000 bytes, the others 1 to 9.
    return 1 + (state >> 8) % ((state >> 30) == 0 ? 5000 : 9);
  };
  size_t taken = 0;    // input bytes the decoder took
  size_t offered = 0;  // input bytes it may see
  Bytes out(1 << 16);
  for (int stalls = 0; stalls < 1000;) {
    if (finished()) {
      outcome.ok = true;
      outcome.unused = input.size() - taken;
      return outcome;
    }
    // With a seed the window grows even while input is left untaken, so a decoder short of bytes
    // sees more next round.
    if (offered == taken || seed != 0) {
      offered += piece(input.size());
      if (offered > input.size()) offered = input.size();
    }
    size_t room = piece(out.size());
    if (room > out.size()) room = out.size();
    if (room > out_limit - outcome.data.size()) room = out_limit - outcome.data.size();
    DecodeStep s{};
    s.in = input.data() + taken;
    s.in_size = offered - taken;
    s.in_end = offered == input.size();
    s.out = out.data();
    s.out_size = room;
    if (step(&s) != 0) {
      outcome.message = last_message();
      return outcome;
    }
    taken += s.in_used;
    outcome.data.insert(outcome.data.end(), out.begin(), out.begin() + s.out_used);
    if (outcome.data.size() == out_limit) break;
    // Only 1000 idle rounds in a row end the loop; a moved byte or a request for input resets the
    // count.
    stalls = (s.in_used == 0 && s.out_used == 0 && !s.needs_input) ? stalls + 1 : 0;
  }
  outcome.message = "the decoder stopped without finishing";
  return outcome;
}

}  // namespace test_support
