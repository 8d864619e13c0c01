// Term builders and renderers shared by the evaluator tests.
#pragma once

#include <cstdint>
#include <string>

#include "bigint/bigint.h"
#include "pipeline/release.h"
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

// The text a released value prints as, following locations in the given
// state: the pipeline's own printer.
inline std::string show(const TermPtr& value, const EvalState& state) {
  return valueToString(value, state);
}

// Compiles, runs from the initial state and resolves.
inline Resolved evaluate(const TermPtr& t) {
  return resolveOutcome(run(eval(t, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES)), EvalState{}));
}
inline std::string evaluateToText(const TermPtr& t) {
  Resolved r = evaluate(t);
  return show(r.value, r.state);
}
inline OutcomePtr runTerm(const TermPtr& t, const EvalState& s = EvalState{}) {
  return run(eval(t, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES)), s);
}

}  // namespace varnel::testing
