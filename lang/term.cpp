/*
 * Builds Term nodes and answers two small questions about them. Each mk function wraps a freshly
 * allocated node in a TermPtr, so no caller ever holds a raw owning pointer. childrenOf lists a
 * node's sub-terms for generic walks, and operatorText gives the source spelling of an operator.
 * Both constructors and childrenOf follow the field order of term.h, so a walker that visits
 * childrenOf in order meets sub-terms in the order the text writes them.
 */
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

// The result holds raw pointers taken from the node's own TermPtr fields, so it stays valid only
// while `n`, and through it its children, is alive. Lambda yields only its body and Coerce only
// its expr, because their types are Tycons, not Terms.
TermChildren childrenOf(const Term& n) {
  TermChildren c;
  // c.n never exceeds three, the size of c.t; If is the one case that fills all three slots.
  auto add = [&c](const TermPtr& p) { c.t[c.n++] = p.get(); };
  switch (n.kind) {
    // Leaves contribute nothing; a Var refers to its binder by id, not through a child pointer.
    case TermKind::Unit:
    case TermKind::BoolLit:
    case TermKind::IntLit:
    case TermKind::Var:
      break;
    case TermKind::Lambda:
      add(static_cast<const Lambda&>(n).body);
      break;
    case TermKind::App:
      add(static_cast<const App&>(n).function);
      add(static_cast<const App&>(n).argument);
      break;
    case TermKind::Let:
      add(static_cast<const Let&>(n).bound);
      add(static_cast<const Let&>(n).body);
      break;
    case TermKind::If:
      add(static_cast<const If&>(n).condition);
      add(static_cast<const If&>(n).thenBranch);
      add(static_cast<const If&>(n).elseBranch);
      break;
    case TermKind::Ref:
      add(static_cast<const Ref&>(n).init);
      break;
    case TermKind::Deref:
      add(static_cast<const Deref&>(n).target);
      break;
    case TermKind::Assign:
      add(static_cast<const Assign&>(n).target);
      add(static_cast<const Assign&>(n).newValue);
      break;
    case TermKind::ArithOp:
      add(static_cast<const ArithOp&>(n).left);
      add(static_cast<const ArithOp&>(n).right);
      break;
    case TermKind::CompareOp:
      add(static_cast<const CompareOp&>(n).left);
      add(static_cast<const CompareOp&>(n).right);
      break;
    case TermKind::Coerce:
      add(static_cast<const Coerce&>(n).expr);
      break;
  }
  return c;
}

std::string_view operatorText(ArithOperator op) {
  switch (op) {
    case ArithOperator::Mod:
      return "%";
    case ArithOperator::Div:
      return "/";
    case ArithOperator::Mul:
      return "*";
    case ArithOperator::Sub:
      return "-";
    case ArithOperator::Add:
      return "+";
  }
  // Reached only if op holds a value outside the enumerators, such as one cast from a stray byte;
  // every named operator returns inside the switch.
  return "?";
}

std::string_view operatorText(CompareOperator op) {
  switch (op) {
    case CompareOperator::Le:
      return "<=";
    case CompareOperator::Ge:
      return ">=";
    case CompareOperator::Lt:
      return "<";
    case CompareOperator::Gt:
      return ">";
    case CompareOperator::Eq:
      return "=";
  }
  // As above, a fallback for out-of-range values only.
  return "?";
}

}  // namespace varnel
