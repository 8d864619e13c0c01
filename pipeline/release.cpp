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

std::string valueToString(const TermPtr& value, const EvalState& state) {
  std::string text;
  TermPtr v = value;
  // Reference chains are followed iteratively: "ref " per level.
  for (;;) {
    switch (v->kind) {
      case TermKind::Unit:
        return text + "()";
      case TermKind::BoolLit:
        return text + (v.as<BoolLit>()->value == 0 ? "false" : "true");
      case TermKind::IntLit:
        return text + bigintToString(v.as<IntLit>()->value);
      case TermKind::Lambda:
        return text + "fn";
      case TermKind::Loc:
        text += "ref ";
        v = lookupLocation(state, v.as<Loc>()->location);
        continue;
      case TermKind::Var:
      case TermKind::App:
      case TermKind::Let:
      case TermKind::If:
      case TermKind::Ref:
      case TermKind::Deref:
      case TermKind::Assign:
      case TermKind::ArithOp:
      case TermKind::CompareOp:
      case TermKind::Coerce:
        throw Fail{msg::kNotAValue};
    }
  }
}

}  // namespace varnel
