// The state of a run: the store and the location counter.
//
// The store maps location numbers to values. It is a persistent binary trie
// in heap order: location n lives at position p = n + 1, the root is
// position 1 and the children of p are 2p and 2p + 1, so the bits of p below
// its leading one spell the path from the root. Lookup and update walk
// exactly floor(log2(n + 1)) levels whatever the trie holds, and an update
// copies only the nodes on that one path, sharing everything else with the
// old store, so the two sides of an `if` start from one store and never see
// each other's writes until they are joined (eval/join.h).
//
// A node that only the updated state reaches is no one else's to keep: an
// update of a state in place (storeValue, allocateIn) writes the top of the
// path that nothing else holds in place, and copies the path only from the
// first node something else holds (a saved state, the other side of an
// `if`). Nothing that holds another state can see the difference. Counts
// follow the program's shape, not its values, so which nodes are written in
// place does too.
//
// Location numbers never depend on a condition. Both sides of an `if` start
// from the same counter, and where they are joined the run continues from
// the larger of their counters. Allocation counts follow the program's
// shape, so the number every `ref` gets, and with it the depth of every
// store walk, is the same whichever way the conditions go.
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
// Written after it is made only by an update that holds the node alone.
struct StoreNode final : RcObject, Pooled {
  StoreNode(ValuePtr v, StorePtr l, StorePtr r) : value(std::move(v)), left(std::move(l)), right(std::move(r)) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  ValuePtr value;
  StorePtr left, right;
};

struct EvalState {
  std::int32_t nextLocation = 0;  // the number the next `ref` on this path gets
  StorePtr store;                 // null: the empty store
};

// Stores `value` at the state's counter n, advances the counter to n + 1
// and returns Loc n. Raises Overflow when n is 2147483647, leaving the state
// as it was.
ValuePtr allocateIn(EvalState& state, ValuePtr value);
// Writes `value` at `location` in the state (replacing or inserting); the
// counter unchanged. Raises NotFound for a negative location, leaving the
// state as it was.
void storeValue(EvalState& state, std::int32_t location, ValuePtr value);

// The value stored at `location`; raises NotFound when there is none.
const ValuePtr& lookupLocation(const EvalState& state, std::int32_t location);

}  // namespace varnel
