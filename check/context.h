// The checker's typing context: a persistent map from VarId to Tycon.
//
// A persistent AVL tree: bind copies the one search path it changes and
// shares every other node with the context it came from, so both versions
// stay valid and a binding is visible only while checking the body that
// introduced it. Lookup and bind take O(log n) time; nodes are released
// through Rc, whose release never recurses.
#pragma once

#include "lang/term.h"
#include "base/rc.h"
#include "lang/tycon.h"

namespace varnel {

// One tree node; immutable. Exposed only because Rc needs the complete type.
struct TypeContextNode : RcObject {
  TypeContextNode(VarId k, TyconPtr t, Rc<TypeContextNode> l, Rc<TypeContextNode> r);
  const VarId key;
  const TyconPtr type;
  const Rc<TypeContextNode> left, right;
  const int height;  // of this subtree; a leaf has 1
};

class TypeContext {
 public:
  // The empty context.
  TypeContext() = default;

  // A new context in which `var` maps to `type`; an entry for the same
  // number is replaced. This context is unchanged.
  TypeContext bind(VarId var, TyconPtr type) const;
  // The type bound to `var`, as stored; raises NotFound when unbound.
  const TyconPtr& lookup(VarId var) const;

 private:
  explicit TypeContext(Rc<TypeContextNode> root) : root_(std::move(root)) {}
  Rc<TypeContextNode> root_;
};

}  // namespace varnel
