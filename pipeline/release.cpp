/*
 * Walks down a chain of reference types and refuses at the first private label; any other shape
 * ends the walk as releasable.
 */
#include "pipeline/release.h"

#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {

bool releasable(const Tycon& t) {
  const Tycon* cur = &t;
  for (;;) {
    if (cur->label == Label::Private) return false;
    const TyRef* ref = std::get_if<TyRef>(&cur->shape);
    if (ref == nullptr) return true;
    cur = ref->element.get();
  }
}

}  // namespace varnel
