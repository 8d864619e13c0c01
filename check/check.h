// The term checker: gives a parsed program its labelled type or rejects it.
//
// One bottom-up pass with a persistent context from VarId to Tycon. Besides
// the type, every term gets a write label: Public when evaluating it may
// write a public reference. An `if` on a private condition must not write
// public references in either branch and gives a private result (a
// program-counter discipline), so no public output depends on a secret
// condition. Function types carry the write label of their body as a latent
// effect, so a call is charged with what the function it calls may write.
// The first violation raises TypeError (reported to the user), Fail or
// NotFound (internal states that parsed programs never reach).
//
// The walk keeps its work on a heap stack, not the native stack, so term
// depth is limited only by memory; a `let` body replaces its `let` on that
// stack (a tail step), so long chains of lets and sequences do not grow it.
// Each term kind has its own rule, resumed once per typed sub-term.
#pragma once

#include "check/context.h"
#include "lang/condition_labels.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

// A term's type and its write label (Public: evaluating it may write a
// reference whose element is public).
struct TypeAndWrites {
  TyconPtr type;
  Label writes;
};

// Hears a walk as it goes, for tools that explain a verdict (the
// interpreter checks without one): each term once it is typed, with its own
// type and write label; each variable as it is bound; and, when checking
// stops, the term whose rule raised. A `let` is never reported as typed:
// its type and writes are those of its bound term and body together.
class CheckObserver {
 public:
  virtual ~CheckObserver() = default;
  virtual void typed(const Term& term, const TypeAndWrites& result) = 0;
  virtual void bound(VarId var, const TyconPtr& type) = 0;
  virtual void failedAt(const Term& term) = 0;
};

// Types `term` under `context`; raises TypeError, Fail or NotFound. The
// context's types are written types or types this checker gave.
TyconPtr checkTerm(const TypeContext& context, const TermPtr& term);
// The same walk, also giving the term's write label.
TypeAndWrites checkTermWrites(const TypeContext& context, const TermPtr& term);
// The same walk, heard by `observer`; `conditions`, when given, as in
// checkProgram.
TypeAndWrites checkTermObserved(const TypeContext& context, const TermPtr& term, CheckObserver& observer,
                                ConditionLabels* conditions = nullptr);

// Types a closed term (the driver's wrapped program) in the empty context.
// `conditions`, when given, receives the label of every `if` condition the
// walk typed, for the compiler (lang/condition_labels.h).
TyconPtr checkProgram(const TermPtr& program, ConditionLabels* conditions = nullptr);

// Operator results: int or bool labelled with the join of the operand labels.
// Raise the TypeErrors "Arithmetic operators can only operate on integers",
// "Can only order ints", "Can only compare two arguments of the same type"
// and "Functions are incomparable"; the left operand is examined first.
TyconPtr arithResultType(ArithOperator op, const Tycon& left, const Tycon& right);
TyconPtr compareResultType(CompareOperator op, const Tycon& left, const Tycon& right);

}  // namespace varnel
