// The step counter behind setEvalWorkBudget (internal to the evaluator).
//
// Only steps taken inside run() count; substitution and compilation called
// from elsewhere are free. The count is of public work only (machine
// transitions and term nodes visited), so the moment it runs out reveals
// nothing.
#pragma once

#include <cstdint>

namespace varnel::reference::work {

extern std::uint64_t budget;  // 0: unlimited
extern std::uint64_t spent;
extern bool counting;

// Charges one step; raises WorkBudgetExhausted once the budget is used up.
void exhausted();
inline void step() {
  if (counting && budget != 0 && ++spent > budget) exhausted();
}

}  // namespace varnel::reference::work
