// The evaluator: compiles terms to computations and runs them on per-path
// states without ever branching on a condition.
//
// Both sides of every `if` run from the same state; the outcome is a tree
// whose Branch nodes record the condition's payload and whose Leaf nodes hold
// a value and the state at the end of that path. The tree is resolved to one
// leaf only after evaluation has finished, by masks over the whole tree, so
// neither the work done nor the memory touched depends on any condition.
// States are persistent (a store update copies one search path), so sibling
// paths share everything they have in common.
//
// Program-controlled depth (recursion, nested outcome trees, long
// substitution chains) lives on heap-allocated work stacks, never on the
// native stack.
#pragma once

#include <cstdint>

#include "eval/state.h"
#include "front/term.h"

namespace varnel {


struct Resolved {
  TermPtr value;
  EvalState state;
};

// Compiles a term; evaluates nothing. Raises Fail "Impossible!" on a Var.
ComputationPtr eval(const TermPtr& term, std::int32_t bufferSize);
// Runs a computation; raises Fail, NotFound or Overflow on internal states.
OutcomePtr run(const ComputationPtr& computation, const EvalState& state);
// Selects the leaf the recorded conditions choose, without branching on them.
Resolved resolveOutcome(const OutcomePtr& outcome);
// The value at a location; raises NotFound when absent.
TermPtr lookupLocation(const EvalState& state, std::int32_t location);

}  // namespace varnel
