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

StorePtr storeWith(const StorePtr& root, std::int32_t location, ValuePtr value) {
  const std::uint32_t position = positionOf(location);
  const int depth = depthOf(position);
  // The old nodes on the root path (null where the path leaves the trie).
  const StoreNode* path[32];
  const StoreNode* node = root.get();
  for (int level = depth - 1, i = 0; level >= 0; --level, ++i) {
    path[i] = node;
    if (node != nullptr) node = ((position >> level) & 1u) ? node->right.get() : node->left.get();
  }
  StorePtr rebuilt(new StoreNode(std::move(value), node ? node->left : StorePtr(), node ? node->right : StorePtr()));
  for (int i = depth - 1, level = 0; i >= 0; --i, ++level) {
    const StoreNode* old = path[i];
    const bool right = (position >> level) & 1u;
    StorePtr keep = old == nullptr ? StorePtr() : (right ? old->left : old->right);
    ValuePtr oldValue = old == nullptr ? ValuePtr() : old->value;
    rebuilt = right ? StorePtr(new StoreNode(std::move(oldValue), std::move(keep), std::move(rebuilt)))
                    : StorePtr(new StoreNode(std::move(oldValue), std::move(rebuilt), std::move(keep)));
  }
  return rebuilt;
}

}  // namespace

Allocation allocateLocation(const EvalState& state, ValuePtr value) {
  const std::int32_t n = state.nextLocation;
  if (n == INT_MAX) throw Overflow{};
  StorePtr store = storeWith(state.store, n, std::move(value));
  return Allocation{makeLoc(n), EvalState{n + 1, std::move(store)}};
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

EvalState updateLocation(const EvalState& state, std::int32_t location, ValuePtr value) {
  if (location < 0) throw NotFound{};
  return EvalState{state.nextLocation, storeWith(state.store, location, std::move(value))};
}

}  // namespace varnel
