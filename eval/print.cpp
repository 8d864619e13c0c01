// The printer of released values.
//
// The value is public (the checker proved its type releasable), but it may
// hold choices made under secret conditions whose masks select nothing that
// shows: the type fixes which kind is printed, and a reference chosen among
// several cells reads every candidate (eval/join.h), so the work and the
// addresses read depend on the program alone.
#include <cstdint>

#include "bigint/bigint_text.h"
#include "eval/eval.h"
#include "eval/join.h"

namespace varnel {

std::string valueToString(const ValuePtr& value, const EvalState& state, const Tycon& type) {
  Joiner joiner;
  std::string text;
  ValuePtr v = value;
  const Tycon* t = &type;
  // Reference chains are followed iteratively: "ref " per level.
  for (;;) {
    switch (shapeKind(*t)) {
      case ShapeKind::Unit:
        scalarOf(*v, ValueKind::Unit);
        return text + "()";
      case ShapeKind::Bool:
        return text + (static_cast<const BoolValue&>(scalarOf(*v, ValueKind::Bool)).payload == 0 ? "false" : "true");
      case ShapeKind::Int: {
        std::uint32_t buffer[BIGINT_WORDS];
        bigwide_to_buffer(buffer, &static_cast<const IntValue&>(scalarOf(*v, ValueKind::Int)).value);
        return text + bigintToString(buffer);
      }
      case ShapeKind::Arrow:
        scalarOf(*v, ValueKind::Closure);
        return text + "fn";
      case ShapeKind::Ref:
        text += "ref ";
        v = joiner.read(state, *v);
        t = std::get<TyRef>(t->shape).element.get();
        continue;
    }
  }
}

}  // namespace varnel
