#include "front/scope.h"

#include <algorithm>
#include <limits>

#include "base/errors.h"

namespace varnel {

// Path copying with the usual AVL rotations; the tree height is logarithmic
// in the number of names, so the recursion here stays shallow.
Scope::NodePtr Scope::insertAt(const NodePtr& n, std::string_view name, VarId id) {
  auto make = [](std::string_view k, VarId i, NodePtr l, NodePtr r) {
    return NodePtr(new Node(k, i, std::move(l), std::move(r)));
  };
  auto rebalance = [&make](std::string_view k, VarId i, NodePtr l, NodePtr r) -> NodePtr {
    int hl = Node::heightOf(l), hr = Node::heightOf(r);
    if (hl > hr + 1) {
      if (Node::heightOf(l->left) >= Node::heightOf(l->right)) {
        return make(l->key, l->id, l->left, make(k, i, l->right, r));
      }
      const NodePtr& lr = l->right;
      return make(lr->key, lr->id, make(l->key, l->id, l->left, lr->left), make(k, i, lr->right, r));
    }
    if (hr > hl + 1) {
      if (Node::heightOf(r->right) >= Node::heightOf(r->left)) {
        return make(r->key, r->id, make(k, i, l, r->left), r->right);
      }
      const NodePtr& rl = r->left;
      return make(rl->key, rl->id, make(k, i, l, rl->left), make(r->key, r->id, rl->right, r->right));
    }
    return make(k, i, std::move(l), std::move(r));
  };
  if (!n) return make(name, id, nullptr, nullptr);
  int c = name.compare(n->key);
  if (c == 0) return make(name, id, n->left, n->right);
  if (c < 0) return rebalance(n->key, n->id, insertAt(n->left, name, id), n->right);
  return rebalance(n->key, n->id, n->left, insertAt(n->right, name, id));
}

Scope Scope::insert(std::string_view name, VarId id) const { return Scope(insertAt(root_, name, id)); }

std::optional<VarId> Scope::lookup(std::string_view name) const {
  const Node* n = root_.get();
  while (n != nullptr) {
    int c = name.compare(n->key);
    if (c == 0) return n->id;
    n = (c < 0 ? n->left : n->right).get();
  }
  return std::nullopt;
}

std::size_t Scope::size() const { return Node::countOf(root_); }

VarId VarCounter::draw() {
  if (next_ == std::numeric_limits<VarId>::max()) throw Overflow{};
  return next_++;
}

}  // namespace varnel
