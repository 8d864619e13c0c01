// Term builders and runners shared by the evaluator tests.
//
// Programs are built with the term constructors, compiled once and run from
// the initial state, as the interpreter runs them; the results are resolved
// and printed with the evaluator's own printer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bigint/bigint.h"
#include "eval/code.h"
#include "eval/eval.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel::testing {

// The printer's digit tables must exist before any integer is printed.
inline const bool kConstantsReady = (bigintInitConstants(), true);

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

inline std::string show(const ValuePtr& value, const EvalState& state) { return valueToString(value, state); }
inline std::string show(const ValuePtr& value) { return valueToString(value, EvalState{}); }

// A whole run. Members are destroyed in reverse order: the resolved result
// before the tree it was selected from, and both before the program whose
// code their closures refer to.
struct Evaluated {
  std::unique_ptr<Program> program;
  OutcomePtr outcome;
  Resolved resolved;
  std::string text() const { return show(resolved.value, resolved.state); }
};

// Compiles and runs, for a program expected to fail.
inline void runTerm(const TermPtr& t) {
  std::unique_ptr<Program> program = compileProgram(t);
  runProgram(*program);
}
inline Evaluated evaluate(const TermPtr& t) {
  std::unique_ptr<Program> program = compileProgram(t);
  OutcomePtr outcome = runProgram(*program);
  Resolved resolved = resolveOutcome(outcome);
  return Evaluated{std::move(program), std::move(outcome), std::move(resolved)};
}
inline std::string evaluateToText(const TermPtr& t) { return evaluate(t).text(); }

// Number of leaves of an outcome tree.
inline int leafCount(const OutcomePtr& outcome) {
  std::vector<const Outcome*> todo{outcome.get()};
  int leaves = 0;
  while (!todo.empty()) {
    const Outcome* o = todo.back();
    todo.pop_back();
    switch (o->kind) {
      case OutcomeKind::Leaf:
        ++leaves;
        break;
      case OutcomeKind::Branch:
        todo.push_back(static_cast<const Branch*>(o)->whenFalse.get());
        todo.push_back(static_cast<const Branch*>(o)->whenTrue.get());
        break;
    }
  }
  return leaves;
}

}  // namespace varnel::testing
