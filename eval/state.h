// PLACEHOLDER: per-path state, outcomes and computations (complete types, so
// that counted pointers to them can be held by the driver).
#pragma once

#include <cstdint>

#include "front/term.h"

namespace varnel {

struct StoreNode : RcObject {};
using StorePtr = Rc<StoreNode>;

struct EvalState {
  std::int32_t nextLocation = 0;
  StorePtr store;  // null: the empty store
};

struct Computation : RcObject {};
using ComputationPtr = Rc<Computation>;
struct Outcome : RcObject {};
using OutcomePtr = Rc<Outcome>;

}  // namespace varnel
