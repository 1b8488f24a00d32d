// Drives a DecodeStep decoder over a whole input, in one piece or in pieces
// of random sizes on both sides (untaken input offered again with more).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "codec/decode_step.h"
#include "unit/support/test_support.h"

namespace test_support {

struct StepOutcome {
  bool ok;
  Bytes data;
  std::string message;  // the recorded message on failure
  size_t unused;        // input bytes left untaken at the end
};

using StepFunction = std::function<int(DecodeStep*)>;
using FinishedFunction = std::function<bool()>;

// seed 0: all the input at once and room for out_limit bytes; otherwise
// random pieces. Stops at the decoder's end, a failure, or out_limit bytes.
StepOutcome drive_steps(const StepFunction& step, const FinishedFunction& finished,
                        const Bytes& input, uint32_t seed, size_t out_limit = 1 << 26);

}  // namespace test_support
