#include "check/context.h"

#include <algorithm>

#include "base/errors.h"

namespace varnel {

namespace {

using Node = TypeContextNode;
using NodePtr = Rc<Node>;

int heightOf(const NodePtr& n) { return n ? n->height : 0; }

}  // namespace

TypeContextNode::TypeContextNode(VarId k, TyconPtr t, Rc<TypeContextNode> l,
                                 Rc<TypeContextNode> r)
    : key(k),
      type(std::move(t)),
      left(std::move(l)),
      right(std::move(r)),
      height(1 + std::max(heightOf(left), heightOf(right))) {}

namespace {

NodePtr node(VarId k, TyconPtr t, NodePtr l, NodePtr r) {
  return makeRc<Node>(k, std::move(t), std::move(l), std::move(r));
}

// Rebuilds (k, t, l, r) with the AVL balance restored; l and r differ in
// height by at most two, as after one insertion.
NodePtr balanced(VarId k, const TyconPtr& t, const NodePtr& l, const NodePtr& r) {
  int hl = heightOf(l), hr = heightOf(r);
  if (hl > hr + 1) {
    if (heightOf(l->left) >= heightOf(l->right)) {
      return node(l->key, l->type, l->left, node(k, t, l->right, r));
    }
    const NodePtr& lr = l->right;
    return node(lr->key, lr->type, node(l->key, l->type, l->left, lr->left),
                node(k, t, lr->right, r));
  }
  if (hr > hl + 1) {
    if (heightOf(r->right) >= heightOf(r->left)) {
      return node(r->key, r->type, node(k, t, l, r->left), r->right);
    }
    const NodePtr& rl = r->left;
    return node(rl->key, rl->type, node(k, t, l, rl->left),
                node(r->key, r->type, rl->right, r->right));
  }
  return node(k, t, l, r);
}

// Recursion depth is the tree height, O(log n).
NodePtr insert(const NodePtr& n, VarId k, const TyconPtr& t) {
  if (!n) return node(k, t, nullptr, nullptr);
  if (k < n->key) return balanced(n->key, n->type, insert(n->left, k, t), n->right);
  if (n->key < k) return balanced(n->key, n->type, n->left, insert(n->right, k, t));
  return node(k, t, n->left, n->right);
}

}  // namespace

TypeContext TypeContext::bind(VarId var, TyconPtr type) const {
  return TypeContext(insert(root_, var, type));
}

const TyconPtr& TypeContext::lookup(VarId var) const {
  const Node* n = root_.get();
  while (n != nullptr) {
    if (var < n->key) {
      n = n->left.get();
    } else if (n->key < var) {
      n = n->right.get();
    } else {
      return n->type;
    }
  }
  throw NotFound{};
}

}  // namespace varnel
