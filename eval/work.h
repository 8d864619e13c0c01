// The step counter behind setEvalWorkBudget (internal to the evaluator).
//
// Only steps taken inside runProgram() count. The count is of public work
// only (machine transitions and the pairs visited when joining paths), so
// the moment it runs out reveals nothing.
#pragma once

#include <cstdint>

namespace varnel::work {

extern std::uint64_t budget;  // 0: unlimited
// Steps left before the budget runs out, counted down inside runProgram();
// the maximum outside it and when there is no budget, so one decrement and
// one test are all a step costs.
extern std::uint64_t left;

// Charges one step; raises WorkBudgetExhausted once the budget is used up.
[[noreturn]] void exhausted();
inline void step() {
  if (--left == 0) exhausted();
}

}  // namespace varnel::work
