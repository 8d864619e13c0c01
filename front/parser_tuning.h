// Knobs and counters for checking the parser against its own definition.
// The defaults are what a program run uses.
#pragma once

#include <cstdint>

namespace varnel {

// What one parse did: engine steps (one per frame activation), failures
// replayed instead of run again, and recorded failures run again because a
// name they looked up changed boundness.
struct ParserStats {
  std::uint64_t steps = 0;
  std::uint64_t replays = 0;
  std::uint64_t reruns = 0;
};

struct ParserTuning {
  // false: every failed attempt runs again wherever the grammar meets it
  // again (exponential on some inputs; the literal reading of the grammar).
  bool replayFailures = true;
  // Non-zero: give up with StepLimitExceeded after this many engine steps.
  std::uint64_t maxSteps = 0;
  // When set: filled in (added to) by the parse.
  ParserStats* stats = nullptr;
};
struct StepLimitExceeded {};

}  // namespace varnel
