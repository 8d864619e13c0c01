// The reference evaluator: an oracle for the evaluator tests, never part of
// the interpreter.
//
// It evaluates by substitution and keeps one Branch per `if`: every path
// numbers its own locations from the counter it starts with, and no two
// paths are ever joined. That is the plainest reading of the language's
// evaluation rules, so the interpreter must print what this one prints for
// every program this one finishes (tests/eval/differential.py compares the
// two through the reference interpreter, reference_main.cpp). It lives in
// namespace varnel::reference so that it can be linked next to the real
// evaluator without a clash.
//
// How it works: it compiles terms to computations and runs them on per-path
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
// Evaluation is by substitution: a `let` or an application substitutes the
// bound value into the body, compiles the result and runs it, once per path
// that reaches it. No step looks at a BoolLit payload or integer contents:
// conditions become selectors unread, comparisons become payloads through
// the 0/1 words of the integer glue, and equality of booleans and locations
// is arithmetic. Only the kinds of values, which the types fix, are examined.
//
// Program-controlled depth (recursion, nested outcome trees, long
// substitution chains, deep terms) lives on heap-allocated work stacks,
// never on the native stack; run() keeps its continuation as an explicit
// stack of frames on the accounted heap.
#pragma once

#include <cstdint>
#include <string>

#include "lang/term.h"
#include "tests/eval/reference/computation.h"
#include "tests/eval/reference/state.h"

namespace varnel::reference {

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
  ResolvedHold(OutcomePtr tree, const Term* value, const StoreNode* store) noexcept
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
  const Term* value_ = nullptr;
  const StoreNode* store_ = nullptr;
};

struct Resolved {
  TermPtr value;
  EvalState state;
  ResolvedHold hold;  // last member: destroyed first
};

// Compiles a term; evaluates nothing. Raises Fail "Impossible!" on a Var
// that is not a location.
// bufferSize must be BIGINT_SIZE_IN_BYTES, the size of the buffer every
// IntLit holds (anything else raises Fail "Impossible!").
ComputationPtr eval(const TermPtr& term, std::int32_t bufferSize);
// Runs a computation; raises Fail, NotFound or Overflow on internal states.
OutcomePtr run(const ComputationPtr& computation, const EvalState& state);
// Selects the leaf the recorded conditions choose, without branching on
// them. The pointers in the result are secret until released: see
// ResolvedHold.
Resolved resolveOutcome(const OutcomePtr& outcome);
// `term` with `value` (closed) in place of every free occurrence of `var`.
// Unchanged subterms are shared, not copied; the value is inserted as is.
TermPtr subst(const TermPtr& term, const TermPtr& value, VarId var);

// Fuzzing hook, not a user option: once `steps` steps (machine transitions,
// plus the nodes visited by substitution and compilation) have run inside one
// call of run(), that call raises WorkBudgetExhausted. 0, the default, means
// no limit; the interpreter never sets one.
struct WorkBudgetExhausted {};
void setEvalWorkBudget(std::uint64_t steps);

// The text of a released value: "()", "true"/"false", decimal integers ("~"
// negative, "NaN"), "fn", and "ref " + the text of the stored value for a
// location (following `state`). Raises NotFound for a missing location and
// Fail "Not a value!" for a non-value.
std::string valueToString(const TermPtr& value, const EvalState& state);

}  // namespace varnel::reference
