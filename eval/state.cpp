#include "eval/state.h"

#include <bit>
#include <climits>

#include "base/errors.h"

namespace varnel {
namespace {

// Trie position of a location: n + 1, so location 0 is the root.
std::uint32_t positionOf(std::int32_t location) { return static_cast<std::uint32_t>(location) + 1u; }
// Number of edges from the root to the position.
int depthOf(std::uint32_t position) { return std::bit_width(position) - 1; }

// A copy of the subtree `top`, which sits `levels` edges above the
// position's node, with `value` at that node: only the nodes on the path are
// new, everything else is shared.
StorePtr rebuiltPath(const StoreNode* top, std::uint32_t position, int levels, ValuePtr value) {
  // The old nodes on the path (null where the path leaves the trie).
  const StoreNode* path[32];
  const StoreNode* node = top;
  for (int level = levels - 1, i = 0; level >= 0; --level, ++i) {
    path[i] = node;
    if (node != nullptr) node = ((position >> level) & 1u) ? node->right.get() : node->left.get();
  }
  StorePtr rebuilt(new StoreNode(std::move(value), node ? node->left : StorePtr(), node ? node->right : StorePtr()));
  for (int i = levels - 1, level = 0; i >= 0; --i, ++level) {
    const StoreNode* old = path[i];
    const bool right = (position >> level) & 1u;
    StorePtr keep = old == nullptr ? StorePtr() : (right ? old->left : old->right);
    ValuePtr oldValue = old == nullptr ? ValuePtr() : old->value;
    rebuilt = right ? StorePtr(new StoreNode(std::move(oldValue), std::move(keep), std::move(rebuilt)))
                    : StorePtr(new StoreNode(std::move(oldValue), std::move(rebuilt), std::move(keep)));
  }
  return rebuilt;
}

// Puts `value` at `location` in the store `root`. The nodes at the top of
// the path that `root` alone holds (count 1 all the way down) are written in
// place; the rest of the path is copied.
void storeAt(StorePtr& root, std::int32_t location, ValuePtr value) {
  const std::uint32_t position = positionOf(location);
  int levels = depthOf(position);
  StorePtr* slot = &root;
  while (*slot && (*slot)->useCount() == 1 && levels > 0) {
    auto& node = const_cast<StoreNode&>(**slot);
    slot = ((position >> (levels - 1)) & 1u) ? &node.right : &node.left;
    --levels;
  }
  if (*slot && (*slot)->useCount() == 1) {
    const_cast<StoreNode&>(**slot).value = std::move(value);
  } else {
    *slot = rebuiltPath(slot->get(), position, levels, std::move(value));
  }
}

}  // namespace

ValuePtr allocateIn(EvalState& state, ValuePtr value) {
  const std::int32_t n = state.nextLocation;
  if (n == INT_MAX) throw Overflow{};
  storeAt(state.store, n, std::move(value));
  state.nextLocation = n + 1;
  return makeLoc(n);
}

void storeValue(EvalState& state, std::int32_t location, ValuePtr value) {
  if (location < 0) throw NotFound{};
  storeAt(state.store, location, std::move(value));
}

const ValuePtr& lookupLocation(const EvalState& state, std::int32_t location) {
  if (location < 0) throw NotFound{};
  const std::uint32_t position = positionOf(location);
  const StoreNode* node = state.store.get();
  for (int level = depthOf(position) - 1; level >= 0 && node != nullptr; --level) {
    node = ((position >> level) & 1u) ? node->right.get() : node->left.get();
  }
  if (node == nullptr || !node->value) throw NotFound{};
  return node->value;
}

}  // namespace varnel
