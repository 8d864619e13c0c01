/*
 * Type lookup in the persistent map; an unbound variable raises NotFound.
 */
#include "check/context.h"

#include "base/errors.h"

namespace varnel {

const TyconPtr& TypeContext::lookup(VarId var) const {
  const TyconPtr* type = map_.find(var);
  if (type == nullptr) throw NotFound{};
  return *type;
}

}  // namespace varnel
