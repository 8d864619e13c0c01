// Run-time values, the per-path state and the outcome tree.
//
// A value is a Term in value form (Unit, BoolLit, IntLit, Lambda) or a
// location; there is no separate value type. The terms of lang/term.h have
// no location form, since no program writes one, so this evaluator writes
// cell n as the Var numbered -1 - n: the parser numbers binders from 0, so no
// binder carries such a number, substitution passes over it, compilation
// takes it as a constant, and only the store gives it a meaning. Everything
// here is immutable once built and shared through counted pointers whose
// release never recurses.
//
// The store maps the dense location numbers of one path (0, 1, 2, ... in
// allocation order) to values. It is a persistent binary trie in heap order:
// location n lives at position p = n + 1, the root is position 1 and the
// children of p are 2p and 2p + 1, so the bits of p below its leading one
// spell the path from the root. Because locations are dense the trie is
// balanced by construction (depth floor(log2(n + 1)), at most 31), lookup and
// update are logarithmic without any rebalancing, and an update copies only
// the nodes on one root path, sharing everything else with the old store.
// Two sides of an `if` therefore start from one store and never see each
// other's writes. Location numbers are decided by the order of allocation on
// a path, which the program's shape fixes, so walking the trie by them never
// depends on a secret.
//
// The outcome tree has two node kinds: Leaf (a value and the state reached on
// one path) and Branch (the payload of the condition that split the paths,
// with both sides). Nodes are kept small (one 40-byte object each) because a
// program with k sequential secret conditions holds 2^k leaves at the end.
#pragma once

#include <cstdint>
#include <type_traits>

#include "lang/term.h"

namespace varnel::reference {

// A run-time value: a Term built by Unit, BoolLit, IntLit or Lambda, or a
// location; closed (every Var inside that is not a location lies under a
// binder inside the same value).
using Value = Term;

// The location of cell `cell` (0 or more).
TermPtr mkLocation(std::int32_t cell);
// Whether `t` is a location, and which cell it names (for a location only).
inline bool isLocation(const Term& t) { return t.kind == TermKind::Var && static_cast<const Var&>(t).id < 0; }
inline std::int32_t cellOf(const Term& location) { return -1 - static_cast<const Var&>(location).id; }

struct StoreNode;
using StorePtr = Rc<StoreNode>;

// One trie position. `value` is null where no location is stored (only when
// an update targets a location beyond the ones allocated on the path).
struct StoreNode final : RcObject {
  StoreNode(TermPtr v, StorePtr l, StorePtr r) : value(std::move(v)), left(std::move(l)), right(std::move(r)) {}
  const TermPtr value;
  const StorePtr left, right;
};

struct EvalState {
  std::int32_t nextLocation = 0;  // the number the next `ref` on this path gets
  StorePtr store;                 // null: the empty store
};

enum class OutcomeKind : unsigned char { Leaf, Branch };

struct Outcome : RcObject {
  explicit Outcome(OutcomeKind k) : kind(k) {}
  const OutcomeKind kind;
};
using OutcomePtr = Rc<Outcome>;

// The fields of the state are stored flat (not as an EvalState member) so
// that the location counter packs into the padding after `kind`.
struct Leaf final : Outcome {
  Leaf(TermPtr v, const EvalState& s)
      : Outcome(OutcomeKind::Leaf), nextLocation(s.nextLocation), value(std::move(v)), store(s.store) {}
  const std::int32_t nextLocation;
  const TermPtr value;
  const StorePtr store;
  EvalState state() const { return EvalState{nextLocation, store}; }
};

// `selector` is the condition's BoolLit payload, stored without being looked
// at: 0 selects whenFalse, any other word whenTrue.
struct Branch final : Outcome {
  Branch(std::uint32_t sel, OutcomePtr f, OutcomePtr t)
      : Outcome(OutcomeKind::Branch), selector(sel), whenFalse(std::move(f)), whenTrue(std::move(t)) {}
  const std::uint32_t selector;
  const OutcomePtr whenFalse, whenTrue;
};

// The Leaf holding value and state.
OutcomePtr pure(TermPtr value, const EvalState& state);

// Replaces every Leaf of `outcome` by k(value, state) and rebuilds every
// Branch around the results with its selector, the whenTrue side first. The
// walk keeps its work on a heap stack, so the depth of the tree does not
// matter. (run() performs the same binding inline, through its own frames,
// because there the continuation is the rest of the program.)
using LeafContinuation = OutcomePtr (*)(void* context, const TermPtr& value, const EvalState& state);
OutcomePtr bindOutcome(const OutcomePtr& outcome, LeafContinuation k, void* context);
template <class F>
OutcomePtr bindOutcome(const OutcomePtr& outcome, F&& k) {
  return bindOutcome(
      outcome,
      [](void* c, const TermPtr& v, const EvalState& s) -> OutcomePtr {
        return (*static_cast<std::remove_reference_t<F>*>(c))(v, s);
      },
      static_cast<void*>(&k));
}

struct Allocation {
  TermPtr location;  // the location of the new cell
  EvalState state;
};

// Stores `value` at the state's nextLocation n and returns location n with
// the state whose counter is n + 1. Raises Overflow when n is 2147483647.
Allocation allocateLocation(const EvalState& state, TermPtr value);
// The value stored at `location`; raises NotFound when there is none.
TermPtr lookupLocation(const EvalState& state, std::int32_t location);
// The state whose store maps `location` to `value` (replacing or inserting);
// nextLocation unchanged. Raises NotFound for a negative location, which no
// allocation ever produces.
EvalState updateLocation(const EvalState& state, std::int32_t location, TermPtr value);

}  // namespace varnel::reference
