// Name resolution state: the persistent Scope and the VarCounter.
//
// Scope maps identifier text to VarId. It is a persistent AVL tree ordered by
// byte-wise comparison of the names: insert copies the path it changes and
// returns a new scope, leaving every earlier version intact, so a parser
// frame can hold "its" scope by value while inner forms extend theirs.
// Inserting a name already present replaces its number in the new version
// (shadowing). Names are views: the text they view must outlive the scope.
//
// VarCounter is the one mutable counter of a parse. Every binder draws a
// number from it, so numbers are distinct across the whole program whatever
// the shadowing in the source; numbers are never given back.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "lang/term.h"
#include "base/rc.h"

namespace varnel {

class Scope {
 public:
  Scope() = default;

  Scope insert(std::string_view name, VarId id) const;
  std::optional<VarId> lookup(std::string_view name) const;
  std::size_t size() const;
  // The same version (not merely equal contents).
  bool identical(const Scope& o) const { return root_ == o.root_; }

 private:
  struct Node;
  using NodePtr = Rc<Node>;
  struct Node : RcObject {
    Node(std::string_view k, VarId i, NodePtr l, NodePtr r)
        : key(k), id(i), left(std::move(l)), right(std::move(r)),
          height(1 + std::max(heightOf(left), heightOf(right))),
          count(1 + countOf(left) + countOf(right)) {}

    static int heightOf(const NodePtr& n) { return n ? n->height : 0; }
    static std::size_t countOf(const NodePtr& n) { return n ? n->count : 0; }

    const std::string_view key;
    const VarId id;
    const NodePtr left, right;
    const int height;
    const std::size_t count;
  };
  explicit Scope(NodePtr root) : root_(std::move(root)) {}
  static NodePtr insertAt(const NodePtr& n, std::string_view name, VarId id);
  NodePtr root_;
};

class VarCounter {
 public:
  explicit VarCounter(VarId first = 0) : next_(first) {}
  // Returns the current number and advances; raises Overflow instead of
  // advancing past the largest 32-bit value.
  VarId draw();

 private:
  VarId next_;
};

}  // namespace varnel
