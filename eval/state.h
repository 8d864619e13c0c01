// The per-path state and the outcome tree.
//
// The store maps location numbers to values. It is a persistent binary trie
// in heap order: location n lives at position p = n + 1, the root is
// position 1 and the children of p are 2p and 2p + 1, so the bits of p below
// its leading one spell the path from the root. Lookup and update walk
// exactly floor(log2(n + 1)) levels whatever the trie holds, and an update
// copies only the nodes on that one path, sharing everything else with the
// old store, so the two sides of an `if` start from one store and never see
// each other's writes.
//
// Location numbers never depend on the path. Both sides of an `if` start
// from the same counter, and wherever two paths join (the end of an `if`, or
// the end of a step applied to both sides of an earlier split) every path
// continues from the larger of their counters. Allocation counts follow the
// program's shape, so the number every `ref` gets, and with it the depth of
// every store walk, is the same whichever way the conditions go.
//
// The outcome tree: a Leaf holds the value and the state reached on one
// path; a Branch holds the payload of the condition that split the paths
// (stored, never looked at), both sides, and the largest location counter
// below it.
#pragma once

#include <cstdint>

#include "base/pool.h"
#include "base/rc.h"
#include "eval/value.h"

namespace varnel {

struct StoreNode;
using StorePtr = Rc<StoreNode>;

// One trie position. `value` is null where no location is stored (positions
// on the way to a deeper one that an update created).
struct StoreNode final : RcObject, Pooled {
  StoreNode(ValuePtr v, StorePtr l, StorePtr r)
      : value(std::move(v)), left(std::move(l)), right(std::move(r)) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  const ValuePtr value;
  const StorePtr left, right;
};

struct EvalState {
  std::int32_t nextLocation = 0;  // the number the next `ref` on this path gets
  StorePtr store;                 // null: the empty store
};

enum class OutcomeKind : unsigned char { Leaf, Branch };

struct Outcome : RcObject, Pooled {
  Outcome(OutcomeKind k, std::int32_t n) : kind(k), nextLocation(n) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  const OutcomeKind kind;
  // Leaf: the path's counter. Branch: the largest counter of any leaf below.
  const std::int32_t nextLocation;
};
using OutcomePtr = Rc<Outcome>;

struct Leaf final : Outcome {
  Leaf(ValuePtr v, const EvalState& s)
      : Outcome(OutcomeKind::Leaf, s.nextLocation), value(std::move(v)), store(s.store) {}
  const ValuePtr value;
  const StorePtr store;
  EvalState state() const { return EvalState{nextLocation, store}; }
};

// `selector` is the condition's payload: 0 selects whenFalse, any other word
// whenTrue.
struct Branch final : Outcome {
  Branch(std::uint32_t sel, std::int32_t next, OutcomePtr f, OutcomePtr t)
      : Outcome(OutcomeKind::Branch, next), selector(sel), whenFalse(std::move(f)), whenTrue(std::move(t)) {}
  const std::uint32_t selector;
  const OutcomePtr whenFalse, whenTrue;
};

// Stores `value` at the state's counter n and returns Loc n with the state
// whose counter is n + 1. Raises Overflow when n is 2147483647.
struct Allocation {
  ValuePtr location;
  EvalState state;
};
Allocation allocateLocation(const EvalState& state, ValuePtr value);
// The value stored at `location`; raises NotFound when there is none.
const ValuePtr& lookupLocation(const EvalState& state, std::int32_t location);
// The same lookup with the same work for every location: the walk always
// takes the 31 steps of the deepest position, the steps below the
// location's own depth leaving the node where it is, and picks children by
// masks instead of branches. For the printer, which looks up the cells of
// the path the conditions selected: which cell that is (its number) must not
// show in the work either. Raises NotFound when there is no such cell.
const ValuePtr& lookupLocationFixedWork(const EvalState& state, std::int32_t location);
// The state whose store maps `location` to `value` (replacing or inserting);
// the counter unchanged. Raises NotFound for a negative location.
EvalState updateLocation(const EvalState& state, std::int32_t location, ValuePtr value);

}  // namespace varnel
