// Term builders and runners shared by the evaluator tests.
//
// Programs are built with the term constructors, checked, compiled once and
// run from the initial state, as the interpreter runs them; the results are
// printed with the evaluator's own printer, by the program's type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bigint/bigint.h"
#include "bigint/bigint_text.h"
#include "check/check.h"
#include "eval/code.h"
#include "eval/eval.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel::testing {

inline TermPtr num(std::uint32_t n) {
  std::uint32_t b[BIGINT_WORDS] = {};
  bigint_init(b);
  bigint_set_word(b, n);
  return mkIntLit(b);
}
inline ValuePtr intValue(std::uint32_t n) {
  std::uint32_t b[BIGINT_WORDS] = {};
  bigint_init(b);
  bigint_set_word(b, n);
  return makeInt(b);
}
inline TermPtr boolean(std::uint32_t payload) { return mkBoolLit(payload); }
inline TermPtr var(VarId id) { return mkVar(id); }
inline TermPtr add(TermPtr a, TermPtr b) { return mkArithOp(ArithOperator::Add, std::move(a), std::move(b)); }
inline TermPtr sub(TermPtr a, TermPtr b) { return mkArithOp(ArithOperator::Sub, std::move(a), std::move(b)); }
inline TermPtr mul(TermPtr a, TermPtr b) { return mkArithOp(ArithOperator::Mul, std::move(a), std::move(b)); }
inline TermPtr eq(TermPtr a, TermPtr b) { return mkCompareOp(CompareOperator::Eq, std::move(a), std::move(b)); }
inline TermPtr lt(TermPtr a, TermPtr b) { return mkCompareOp(CompareOperator::Lt, std::move(a), std::move(b)); }
inline TermPtr fn(VarId param, TermPtr body) { return mkLambda(param, publicInt(), std::move(body)); }
// e1 ; e2, as the parser builds it: a let of an unused variable.
inline TermPtr seq(VarId unused, TermPtr first, TermPtr second) {
  return mkLet(unused, std::move(first), std::move(second));
}

// The text of a plain unit, boolean, integer or closure, or of what a
// location holds when its type is given.
inline std::string show(const ValuePtr& value, const EvalState& state, const Tycon& type) {
  return valueToString(value, state, type);
}
inline std::string show(const ValuePtr& value) {
  switch (value->kind) {
    case ValueKind::Unit:
      return show(value, EvalState{}, *publicUnit());
    case ValueKind::Bool:
      return show(value, EvalState{}, *publicBool());
    case ValueKind::Int:
      return show(value, EvalState{}, *publicInt());
    case ValueKind::Closure:
      return "fn";
    case ValueKind::Loc:
    case ValueKind::Choice:
      break;
  }
  return "(needs a type)";
}

// A whole run: the program checked (its type prints the result), compiled
// and run. Members are destroyed in reverse order: the result before the
// program whose code its closures refer to.
struct Evaluated {
  std::unique_ptr<Program> program;
  TyconPtr type;
  RunResult result;
  std::string text() const { return show(result.value, result.state, *type); }
};

// Compiles and runs, for a program expected to fail (it need not type).
inline void runTerm(const TermPtr& t) {
  std::unique_ptr<Program> program = compileProgram(t);
  runProgram(*program);
}
// `type` is what the result is printed as; by default the checker's type
// (programs whose functions take other functions need it given, since the
// builders here give every parameter the type int).
inline Evaluated evaluate(const TermPtr& t, TyconPtr type = nullptr, CompileTuning tuning = {}) {
  if (!type) type = checkProgram(t);
  std::unique_ptr<Program> program = compileProgram(t, nullptr, tuning);
  RunResult result = runProgram(*program);
  return Evaluated{std::move(program), std::move(type), std::move(result)};
}
inline std::string evaluateToText(const TermPtr& t) { return evaluate(t).text(); }
// As the pipeline runs a program: checked with the labels of its `if`
// conditions recorded and compiled with them, so that public conditions
// whose values are certain select at the join.
inline Evaluated evaluateWithLabels(const TermPtr& t) {
  ConditionLabels labels;
  TyconPtr type = checkProgram(t, &labels);
  std::unique_ptr<Program> program = compileProgram(t, &labels);
  RunResult result = runProgram(*program);
  return Evaluated{std::move(program), std::move(type), std::move(result)};
}

// The number of alternatives of a value: 1 for a plain one.
inline std::uint32_t alternativeCount(const ValuePtr& v) {
  return v->kind == ValueKind::Choice ? static_cast<const ChoiceValue&>(*v).count : 1u;
}

}  // namespace varnel::testing
