// The evaluator: runs a compiled program on paths that never branch on a
// condition.
//
// Both sides of every `if` run from the same state. Where the two sides
// end in one path each with values and stores of one shape, they are joined
// into one path whose words are selected by the condition's payload under a
// mask (eval/merge.h); otherwise the result is a tree whose Branch nodes
// record the payload, and the rest of the program runs once on every path
// of it. The tree is resolved to one path only after evaluation has
// finished, by masks over the whole tree, so neither the work done nor the
// memory touched depends on any condition. Location numbers follow the
// program's shape, not the path (eval/state.h).
//
// The program is compiled once (eval/code.h): variables are slots of an
// activation, a function value is a closure of code and captured values,
// and no step substitutes or recompiles. No step looks at a boolean payload
// or integer contents: conditions become selectors unread, comparisons
// become payloads through the 0/1 words of the integer glue, and equality of
// booleans and locations is arithmetic. Only the kinds of values, which the
// types fix, are examined.
//
// Program-controlled depth (recursion, nested trees, deep values, deep
// terms) lives on heap-allocated work stacks, never on the native stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "eval/code.h"
#include "eval/state.h"

namespace varnel {

// Runs the program from the initial state (counter 0, empty store). Raises
// Fail, NotFound or Overflow on internal states.
OutcomePtr runProgram(const Program& program);

// Settles the count that resolveOutcome's value and store pointers stand
// for. Those pointers are combined from every leaf under masks made from the
// selectors, so they carry the secret until the caller releases the result;
// resolveOutcome therefore never dereferences them (not even to count them)
// and adopts them uncounted. This hold keeps the tree alive meanwhile and,
// when the Resolved it belongs to is destroyed (after release), adds the
// missing count back just before the adopted pointers drop theirs. A copy of
// a Resolved counts its pointers normally and gets an empty hold; assignment
// is not offered because it would drop an adopted pointer before its hold.
class ResolvedHold {
 public:
  ResolvedHold() noexcept = default;
  ResolvedHold(OutcomePtr tree, const Value* value, const StoreNode* store) noexcept
      : tree_(std::move(tree)), value_(value), store_(store) {}
  ResolvedHold(const ResolvedHold&) noexcept {}
  ResolvedHold(ResolvedHold&& o) noexcept : tree_(std::move(o.tree_)), value_(o.value_), store_(o.store_) {
    o.value_ = nullptr;
    o.store_ = nullptr;
  }
  ResolvedHold& operator=(const ResolvedHold&) = delete;
  ResolvedHold& operator=(ResolvedHold&&) = delete;
  ~ResolvedHold();

 private:
  OutcomePtr tree_;
  const Value* value_ = nullptr;
  const StoreNode* store_ = nullptr;
};

struct Resolved {
  ValuePtr value;
  EvalState state;
  ResolvedHold hold;  // last member: destroyed first
};

// Selects the path the recorded conditions choose, without branching on
// them. The pointers in the result are secret until released: see
// ResolvedHold.
Resolved resolveOutcome(const OutcomePtr& outcome);

// The text of a released value: "()", "true"/"false", the decimal integer,
// "fn", or "ref " and the text of the stored value (following the state's
// store). Raises NotFound for a location missing from the store. The value
// is public, but the numbers of its cells depend on the path that was
// selected, so cells are looked up with lookupLocationFixedWork.
std::string valueToString(const ValuePtr& value, const EvalState& state);

// Fuzzing hook, not a user option: once `steps` steps (machine transitions,
// plus the pairs visited when joining paths) have run inside one call of
// runProgram(), that call raises WorkBudgetExhausted. 0, the default, means
// no limit; the interpreter never sets one.
struct WorkBudgetExhausted {};
void setEvalWorkBudget(std::uint64_t steps);

}  // namespace varnel
