#include "lang/term.h"

namespace varnel {

IntLit::IntLit(const std::uint32_t* v) : Term(TermKind::IntLit) { bigint_copy(value, v); }

TermPtr mkUnit() { return TermPtr(new Unit()); }
TermPtr mkBoolLit(std::uint32_t value) { return TermPtr(new BoolLit(value)); }
TermPtr mkIntLit(const std::uint32_t* value) { return TermPtr(new IntLit(value)); }
TermPtr mkVar(VarId id) { return TermPtr(new Var(id)); }
TermPtr mkLambda(VarId param, TyconPtr paramType, TermPtr body) {
  return TermPtr(new Lambda(param, std::move(paramType), std::move(body)));
}
TermPtr mkApp(TermPtr function, TermPtr argument) { return TermPtr(new App(std::move(function), std::move(argument))); }
TermPtr mkLet(VarId var, TermPtr bound, TermPtr body) {
  return TermPtr(new Let(var, std::move(bound), std::move(body)));
}
TermPtr mkIf(TermPtr condition, TermPtr thenBranch, TermPtr elseBranch) {
  return TermPtr(new If(std::move(condition), std::move(thenBranch), std::move(elseBranch)));
}
TermPtr mkRef(TermPtr init) { return TermPtr(new Ref(std::move(init))); }
TermPtr mkDeref(TermPtr target) { return TermPtr(new Deref(std::move(target))); }
TermPtr mkAssign(TermPtr target, TermPtr newValue) {
  return TermPtr(new Assign(std::move(target), std::move(newValue)));
}
TermPtr mkArithOp(ArithOperator op, TermPtr left, TermPtr right) {
  return TermPtr(new ArithOp(op, std::move(left), std::move(right)));
}
TermPtr mkCompareOp(CompareOperator op, TermPtr left, TermPtr right) {
  return TermPtr(new CompareOp(op, std::move(left), std::move(right)));
}
TermPtr mkCoerce(TermPtr expr, TyconPtr targetType) {
  return TermPtr(new Coerce(std::move(expr), std::move(targetType)));
}

}  // namespace varnel
