// The abstract syntax, shared by the phases above this layer: the parser
// builds Term trees, the checker reads them, and the evaluator compiles them
// once into its own code and values (eval/code.h), so a Term is never a
// run-time value.
//
// Term has fourteen variants, one per construct a program can write. Names
// are resolved while parsing, so every binder carries its own VarId and a
// Var refers to an enclosing binder by number. Nodes are immutable from
// construction and are shared through TermPtr, an Rc whose release never
// recurses, so trees of any depth are safe to drop. Dispatch is on `kind`
// with an exhaustive switch, followed by a downcast with `as<T>()`.
//
// BoolLit keeps its payload as a 32-bit word (0 false, anything else true) so
// that comparison results can be stored without branching on them. IntLit
// keeps the integer in the buffer form of bigint/bigint.h, as the parser
// reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/rc.h"
#include "bigint/bigint.h"
#include "lang/tycon.h"

namespace varnel {

using VarId = std::int32_t;

enum class ArithOperator : unsigned char { Mod, Div, Mul, Sub, Add };
enum class CompareOperator : unsigned char { Le, Ge, Lt, Gt, Eq };

enum class TermKind : unsigned char {
  Unit,
  BoolLit,
  IntLit,
  Var,
  Lambda,
  App,
  Let,
  If,
  Ref,
  Deref,
  Assign,
  ArithOp,
  CompareOp,
  Coerce,
};

struct Term : RcObject {
  explicit Term(TermKind k) : kind(k) {}
  const TermKind kind;
};
using TermPtr = Rc<Term>;

struct Unit final : Term {
  Unit() : Term(TermKind::Unit) {}
};
struct BoolLit final : Term {
  explicit BoolLit(std::uint32_t v) : Term(TermKind::BoolLit), value(v) {}
  const std::uint32_t value;
};
struct IntLit final : Term {
  // Copies the buffer, which is never modified afterwards.
  explicit IntLit(const std::uint32_t* v);
  std::uint32_t value[BIGINT_WORDS];
};
struct Var final : Term {
  explicit Var(VarId i) : Term(TermKind::Var), id(i) {}
  const VarId id;
};
struct Lambda final : Term {
  Lambda(VarId p, TyconPtr t, TermPtr b)
      : Term(TermKind::Lambda), param(p), paramType(std::move(t)), body(std::move(b)) {}
  const VarId param;
  const TyconPtr paramType;
  const TermPtr body;
};
struct App final : Term {
  App(TermPtr f, TermPtr a) : Term(TermKind::App), function(std::move(f)), argument(std::move(a)) {}
  const TermPtr function, argument;
};
struct Let final : Term {
  Let(VarId v, TermPtr b, TermPtr e) : Term(TermKind::Let), var(v), bound(std::move(b)), body(std::move(e)) {}
  const VarId var;
  const TermPtr bound, body;
};
struct If final : Term {
  If(TermPtr c, TermPtr t, TermPtr e)
      : Term(TermKind::If), condition(std::move(c)), thenBranch(std::move(t)), elseBranch(std::move(e)) {}
  const TermPtr condition, thenBranch, elseBranch;
};
struct Ref final : Term {
  explicit Ref(TermPtr i) : Term(TermKind::Ref), init(std::move(i)) {}
  const TermPtr init;
};
struct Deref final : Term {
  explicit Deref(TermPtr t) : Term(TermKind::Deref), target(std::move(t)) {}
  const TermPtr target;
};
struct Assign final : Term {
  Assign(TermPtr t, TermPtr v) : Term(TermKind::Assign), target(std::move(t)), newValue(std::move(v)) {}
  const TermPtr target, newValue;
};
struct ArithOp final : Term {
  ArithOp(ArithOperator o, TermPtr l, TermPtr r)
      : Term(TermKind::ArithOp), op(o), left(std::move(l)), right(std::move(r)) {}
  const ArithOperator op;
  const TermPtr left, right;
};
struct CompareOp final : Term {
  CompareOp(CompareOperator o, TermPtr l, TermPtr r)
      : Term(TermKind::CompareOp), op(o), left(std::move(l)), right(std::move(r)) {}
  const CompareOperator op;
  const TermPtr left, right;
};
struct Coerce final : Term {
  Coerce(TermPtr e, TyconPtr t) : Term(TermKind::Coerce), expr(std::move(e)), targetType(std::move(t)) {}
  const TermPtr expr;
  const TyconPtr targetType;
};

// The sub-terms of a node, in the order the program text writes them, which
// is also the order evaluation takes them: at most three.
struct TermChildren {
  const Term* t[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  const Term* const* begin() const { return t; }
  const Term* const* end() const { return t + n; }
};
TermChildren childrenOf(const Term& node);

// The text a program writes an operator with.
std::string_view operatorText(ArithOperator op);
std::string_view operatorText(CompareOperator op);

// One constructor per variant, fields in declaration order.
TermPtr mkUnit();
TermPtr mkBoolLit(std::uint32_t value);
TermPtr mkIntLit(const std::uint32_t* value);
TermPtr mkVar(VarId id);
TermPtr mkLambda(VarId param, TyconPtr paramType, TermPtr body);
TermPtr mkApp(TermPtr function, TermPtr argument);
TermPtr mkLet(VarId var, TermPtr bound, TermPtr body);
TermPtr mkIf(TermPtr condition, TermPtr thenBranch, TermPtr elseBranch);
TermPtr mkRef(TermPtr init);
TermPtr mkDeref(TermPtr target);
TermPtr mkAssign(TermPtr target, TermPtr newValue);
TermPtr mkArithOp(ArithOperator op, TermPtr left, TermPtr right);
TermPtr mkCompareOp(CompareOperator op, TermPtr left, TermPtr right);
TermPtr mkCoerce(TermPtr expr, TyconPtr targetType);

}  // namespace varnel
