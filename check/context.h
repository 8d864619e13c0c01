// The checker's typing context: a persistent map from VarId to Tycon.
//
// A PersistentMap: bind copies the one search path it changes and shares
// every other node with the context it came from, so both versions stay
// valid and a binding is visible only while checking the body that
// introduced it. Lookup and bind take O(log n) time and no native recursion.
#pragma once

#include <utility>

#include "base/persistent_map.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

class TypeContext {
 public:
  // The empty context.
  TypeContext() = default;

  // A new context in which `var` maps to `type`; an entry for the same
  // number is replaced. This context is unchanged.
  TypeContext bind(VarId var, TyconPtr type) const { return TypeContext(map_.insert(var, std::move(type))); }
  // The type bound to `var`, as stored; raises NotFound when unbound.
  const TyconPtr& lookup(VarId var) const;

 private:
  using Map = PersistentMap<VarId, TyconPtr>;
  explicit TypeContext(Map map) : map_(std::move(map)) {}
  Map map_;
};

}  // namespace varnel
