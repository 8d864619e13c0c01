/*
 * Builds and reads the per-path store and outcome tree declared in state.h. storeWith is the one
 * writer: it walks a location's root path in the heap-ordered trie and copies just those nodes, so
 * allocateLocation and updateLocation share every other node with the old store, while
 * lookupLocation walks the same path without copying. bindOutcome rewrites an outcome tree leaf by
 * leaf with an explicit task stack, keeping each Branch's selector and sides.
 */
#include "tests/eval/reference/state.h"

#include <bit>
#include <climits>
#include <vector>

#include "base/errors.h"

namespace varnel::reference {

// One 40-byte object per outcome node keeps 2^k leaves affordable.
static_assert(sizeof(Leaf) <= 40 && sizeof(Branch) <= 40);

namespace {

// Trie position of a location: n + 1, so location 0 is the root.
std::uint32_t positionOf(std::int32_t location) { return static_cast<std::uint32_t>(location) + 1u; }
// Number of edges from the root to the position.
int depthOf(std::uint32_t position) { return std::bit_width(position) - 1; }

// Example: location 4 is position 5 (binary 101), depth 2; the bits below the leading one, 0 then
// 1, mean left then right, so the root, position 2 and position 5 are copied.
StorePtr storeWith(const StorePtr& root, std::int32_t location, TermPtr value) {
  const std::uint32_t position = positionOf(location);
  const int depth = depthOf(position);
  // The old nodes on the root path (null where the path leaves the trie).
  const StoreNode* path[32];
  const StoreNode* node = root.get();
  for (int level = depth - 1, i = 0; level >= 0; --level, ++i) {
    path[i] = node;
    if (node != nullptr) node = ((position >> level) & 1u) ? node->right.get() : node->left.get();
  }
  // The target keeps its old children, so the locations below it stay reachable; a target missing
  // from the trie becomes a node with only the new value.
  StorePtr rebuilt(new StoreNode(std::move(value), node ? node->left : StorePtr(), node ? node->right : StorePtr()));
  for (int i = depth - 1, level = 0; i >= 0; --i, ++level) {
    const StoreNode* old = path[i];
    const bool right = (position >> level) & 1u;
    // Where the path left the trie, the copy is a value-less node with one child, as the header
    // allows for an update past the allocated locations.
    StorePtr keep = old == nullptr ? StorePtr() : (right ? old->left : old->right);
    TermPtr oldValue = old == nullptr ? TermPtr() : old->value;
    rebuilt = right ? StorePtr(new StoreNode(std::move(oldValue), std::move(keep), std::move(rebuilt)))
                    : StorePtr(new StoreNode(std::move(oldValue), std::move(rebuilt), std::move(keep)));
  }
  return rebuilt;
}

}  // namespace

// Cell 0 is Var -1 and cell 3 is Var -4; cellOf inverts this.
TermPtr mkLocation(std::int32_t cell) { return mkVar(-1 - cell); }

OutcomePtr pure(TermPtr value, const EvalState& state) { return OutcomePtr(new Leaf(std::move(value), state)); }

OutcomePtr bindOutcome(const OutcomePtr& outcome, LeafContinuation k, void* context) {
  // Visit tasks walk down; a Join task rebuilds a Branch from the two results
  // on top of `done` (the whenTrue result below the whenFalse one).
  struct Task {
    const Outcome* node;
    bool join;
  };
  // Example: for a Branch with whenFalse A and whenTrue B, the tasks run B, then A, then the join,
  // so done holds B's result under A's and the join pops A's result as whenFalse.
  std::vector<Task> tasks{{outcome.get(), false}};
  std::vector<OutcomePtr> done;
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    switch (task.node->kind) {
      case OutcomeKind::Leaf: {
        const auto& leaf = static_cast<const Leaf&>(*task.node);
        done.push_back(k(context, leaf.value, leaf.state()));
        break;
      }
      case OutcomeKind::Branch: {
        const auto& branch = static_cast<const Branch&>(*task.node);
        if (task.join) {
          OutcomePtr whenFalse = std::move(done.back());
          done.pop_back();
          OutcomePtr whenTrue = std::move(done.back());
          done.pop_back();
          done.emplace_back(new Branch(branch.selector, std::move(whenFalse), std::move(whenTrue)));
        } else {
          tasks.push_back({task.node, true});
          tasks.push_back({branch.whenFalse.get(), false});
          tasks.push_back({branch.whenTrue.get(), false});  // runs first
        }
        break;
      }
    }
  }
  return done.back();
}

Allocation allocateLocation(const EvalState& state, TermPtr value) {
  const std::int32_t n = state.nextLocation;
  // n + 1 would not fit in an int32, so the counter stops here.
  if (n == INT_MAX) throw Overflow{};
  StorePtr store = storeWith(state.store, n, std::move(value));
  return Allocation{mkLocation(n), EvalState{n + 1, std::move(store)}};
}

TermPtr lookupLocation(const EvalState& state, std::int32_t location) {
  if (location < 0) throw NotFound{};
  const std::uint32_t position = positionOf(location);
  const StoreNode* node = state.store.get();
  for (int level = depthOf(position) - 1; level >= 0 && node != nullptr; --level) {
    node = ((position >> level) & 1u) ? node->right.get() : node->left.get();
  }
  if (node == nullptr || !node->value) throw NotFound{};
  return node->value;
}

EvalState updateLocation(const EvalState& state, std::int32_t location, TermPtr value) {
  if (location < 0) throw NotFound{};
  return EvalState{state.nextLocation, storeWith(state.store, location, std::move(value))};
}

}  // namespace varnel::reference
