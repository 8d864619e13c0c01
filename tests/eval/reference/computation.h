// The compiled form of a term.
//
// eval() turns a term into a tree of Computation nodes, one per node that is
// evaluated in place; `let` bodies and function bodies stay terms (in `term`)
// because they get their final form only when a value is substituted into
// them at run time. A coercion compiles to its operand: it has no run-time
// effect. Computations are immutable and may be run any number of times on
// any states.
#pragma once

#include <cstdint>

#include "lang/term.h"

namespace varnel::reference {

enum class ComputationKind : unsigned char {
  Const,   // term: the value
  Let,     // first: bound; var; term: the body; bufferSize
  App,     // first: function; second: argument; bufferSize
  If,      // first: condition; second: then side; third: else side
  Ref,     // first: init
  Deref,   // first: target
  Assign,  // first: target; second: new value
  Arith,   // op (ArithOperator); first: left; second: right; bufferSize
  Order,   // op (CompareOperator other than Eq); first: left; second: right
  Equal,   // first: left; second: right
};

struct Computation;
using ComputationPtr = Rc<Computation>;

struct Computation final : RcObject {
  ComputationKind kind = ComputationKind::Const;
  unsigned char op = 0;
  VarId var = 0;
  std::int32_t bufferSize = 0;
  TermPtr term;
  ComputationPtr first, second, third;
};

}  // namespace varnel::reference
