/*
 * Scope lookup and insertion over the persistent map, and the overflow-checked counter that
 * numbers binders.
 */
#include "front/scope.h"

#include <limits>

#include "base/errors.h"

namespace varnel {

Scope Scope::insert(std::string_view name, VarId id) const { return Scope(map_.insert(name, id)); }

std::optional<VarId> Scope::lookup(std::string_view name) const {
  const VarId* id = map_.find(name);
  return id != nullptr ? std::optional<VarId>(*id) : std::nullopt;
}

VarId VarCounter::draw() {
  // The largest value itself is never handed out: reaching it throws instead.
  if (next_ == std::numeric_limits<VarId>::max()) throw Overflow{};
  return next_++;
}

}  // namespace varnel
