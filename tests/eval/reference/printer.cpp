// The printer of released values, for values in term form.
#include "base/errors.h"
#include "bigint/bigint_text.h"
#include "lang/messages.h"
#include "tests/eval/reference/eval.h"

namespace varnel::reference {

// `text` gathers one "ref " per location crossed, and `v` moves to the stored value each time. A
// location whose cell holds 7 prints "ref 7"; a cell holding another location adds a second "ref
// ".
std::string valueToString(const TermPtr& value, const EvalState& state) {
  std::string text;
  TermPtr v = value;
  // Reference chains are followed iteratively: "ref " per level.
  for (;;) {
    switch (v->kind) {
      case TermKind::Unit:
        return text + "()";
      case TermKind::BoolLit:
        // Any non-zero payload prints as true.
        return text + (v.as<BoolLit>()->value == 0 ? "false" : "true");
      case TermKind::IntLit:
        return text + bigintToDecimalVariableTime(v.as<IntLit>()->value);
      case TermKind::Lambda:
        return text + "fn";
      case TermKind::Var:
        if (isLocation(*v)) {
          text += "ref ";
          // The cell is looked up in the given state, so the text shows that path's store.
          v = lookupLocation(state, cellOf(*v));
          continue;
        }
        throw Fail{msg::kNotAValue};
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

}  // namespace varnel::reference
