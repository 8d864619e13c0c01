// A persistent ordered map: an immutable AVL tree shared between versions.
//
// insert never changes a map: it copies the one search path it changes, with
// the AVL rotations applied on the way up, and shares every other node with
// the map it came from, so any number of versions stay valid side by side
// (a parser frame or a checker step holds "its" version by value while inner
// forms extend theirs). Inserting a key already present replaces its value,
// and its key, in the new version only.
//
// Invariants: every node's subtrees differ in height by at most one, so the
// height is below 1.45 log2(n + 2) and lookup and insert take O(log n) steps.
// Both walk with a loop and a fixed path buffer, never native recursion, and
// nodes are Rc-counted, so releasing a version frees its unshared nodes from
// Rc's pending list whatever the size of the map.
//
// Compare is a three-way comparison (a result ordered against 0, as from
// operator<=>) that must be a strict total order on the keys stored. Keys and
// values are copied into the nodes; each node holds its own copy.
#pragma once

#include <compare>
#include <cstddef>
#include <utility>

#include "base/rc.h"

namespace varnel {

// The default Compare: `a <=> b`, which is what std::compare_three_way
// gives for the keys stored here (integers and string views; it differs only
// for pointers). Spelled out because the C++ library of the WebAssembly
// toolchain the playground is built with (libc++ 14) has neither
// std::compare_three_way nor operator<=> on string views; there, a key type
// without <=> is compared by its compare() member, ordered the same way.
struct ThreeWay {
  template <class A, class B>
  constexpr auto operator()(const A& a, const B& b) const {
    if constexpr (requires { a <=> b; }) {
      return a <=> b;
    } else {
      return a.compare(b) <=> 0;
    }
  }
};

template <class K, class V, class Compare = ThreeWay>
class PersistentMap {
 public:
  // The empty map.
  PersistentMap() = default;

  // A new map in which `key` maps to `value`; this map is unchanged.
  PersistentMap insert(K key, V value) const {
    // The search path, root first, and the side taken below each entry. An
    // AVL tree of height 96 would hold more nodes than a 64-bit address space.
    const Node* path[kMaxHeight];
    bool wentLeft[kMaxHeight];
    int depth = 0;
    const Node* n = root_.get();
    while (n != nullptr) {
      auto c = Compare{}(key, n->key);
      if (c == 0) break;
      path[depth] = n;
      wentLeft[depth] = c < 0;
      ++depth;
      n = (c < 0 ? n->left : n->right).get();
    }
    NodePtr sub = n != nullptr ? make(std::move(key), std::move(value), n->left, n->right)
                               : make(std::move(key), std::move(value), nullptr, nullptr);
    while (depth > 0) {
      --depth;
      const Node* p = path[depth];
      sub = wentLeft[depth] ? balanced(p->key, p->value, std::move(sub), p->right)
                            : balanced(p->key, p->value, p->left, std::move(sub));
    }
    return PersistentMap(std::move(sub));
  }

  // The value stored for `key`, or null when absent. The pointer stays valid
  // while any version sharing its node is alive.
  const V* find(const K& key) const {
    const Node* n = root_.get();
    while (n != nullptr) {
      auto c = Compare{}(key, n->key);
      if (c < 0) {
        n = n->left.get();
      } else if (c > 0) {
        n = n->right.get();
      } else {
        return &n->value;
      }
    }
    return nullptr;
  }

  std::size_t size() const { return countOf(root_); }
  // Levels from the root to the deepest leaf; 0 when empty.
  int height() const { return heightOf(root_); }
  // The same version (not merely equal contents).
  bool identical(const PersistentMap& o) const { return root_ == o.root_; }
  // Calls f(key, value) for every entry in key order, with a loop and a
  // fixed path buffer like lookup.
  template <class F>
  void forEach(F f) const {
    const Node* path[kMaxHeight];
    int depth = 0;
    const Node* cur = root_.get();
    while (cur != nullptr || depth > 0) {
      while (cur != nullptr) {
        path[depth++] = cur;
        cur = cur->left.get();
      }
      const Node* n = path[--depth];
      f(n->key, n->value);
      cur = n->right.get();
    }
  }

 private:
  static constexpr int kMaxHeight = 96;

  struct Node;
  using NodePtr = Rc<Node>;
  struct Node final : RcObject {
    Node(K k, V v, NodePtr l, NodePtr r)
        : key(std::move(k)),
          value(std::move(v)),
          left(std::move(l)),
          right(std::move(r)),
          count(1 + countOf(left) + countOf(right)),
          height(1 + (heightOf(left) > heightOf(right) ? heightOf(left) : heightOf(right))) {}
    const K key;
    const V value;
    const NodePtr left, right;
    const std::size_t count;
    const int height;
  };

  static int heightOf(const NodePtr& n) { return n ? n->height : 0; }
  static std::size_t countOf(const NodePtr& n) { return n ? n->count : 0; }

  static NodePtr make(K k, V v, NodePtr l, NodePtr r) {
    return NodePtr(new Node(std::move(k), std::move(v), std::move(l), std::move(r)));
  }

  // Builds (k, v, l, r) with the AVL balance restored; l and r differ in
  // height by at most two, as after one insertion below a balanced node.
  static NodePtr balanced(const K& k, const V& v, NodePtr l, NodePtr r) {
    int hl = heightOf(l), hr = heightOf(r);
    if (hl > hr + 1) {
      if (heightOf(l->left) >= heightOf(l->right)) {
        return make(l->key, l->value, l->left, make(k, v, l->right, std::move(r)));
      }
      const Node& lr = *l->right;
      return make(lr.key, lr.value, make(l->key, l->value, l->left, lr.left), make(k, v, lr.right, std::move(r)));
    }
    if (hr > hl + 1) {
      if (heightOf(r->right) >= heightOf(r->left)) {
        return make(r->key, r->value, make(k, v, std::move(l), r->left), r->right);
      }
      const Node& rl = *r->left;
      return make(rl.key, rl.value, make(k, v, std::move(l), rl.left), make(r->key, r->value, rl.right, r->right));
    }
    return make(k, v, std::move(l), std::move(r));
  }

  explicit PersistentMap(NodePtr root) : root_(std::move(root)) {}
  NodePtr root_;
};

}  // namespace varnel
