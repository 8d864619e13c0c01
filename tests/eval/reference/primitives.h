// The operators on evaluated operands.
//
// Arithmetic computes into a buffer that starts as an initialised NaN and
// returns a fresh IntLit of it; operand buffers are only read, so a value
// bound to a variable keeps its number however often it takes part in
// arithmetic. Comparisons turn the
// glue's 0/1 word straight into a BoolLit payload. Equality dispatches on the
// kinds of the operands (fixed by the types) and compares booleans and
// locations with arithmetic on their words, never with a branch.
#pragma once

#include <cstdint>

#include "lang/term.h"

namespace varnel::reference {

// A new IntLit holding left op right (NaN on overflow, division by zero or a
// NaN operand).
TermPtr arithmetic(ArithOperator op, const IntLit& left, const IntLit& right);
// The BoolLit of left op right for Lt, Le, Gt, Ge. Eq is not an ordering:
// raises Fail "Impossible!".
TermPtr ordering(CompareOperator op, const IntLit& left, const IntLit& right);
// The BoolLit of left = right: Unit with Unit, booleans by truth, locations
// by cell number, integers by bigwide_eq. Raises Fail "Impossible!" for two
// functions or two values of different kinds.
TermPtr equality(const Term& left, const Term& right);

// The one shared Unit value (what an assignment yields).
const TermPtr& unitValue();

// 1 if w is non-zero, else 0, computed without a branch.
inline std::uint32_t truthWord(std::uint32_t w) {
  std::uint32_t t = (w | (0u - w)) >> 31;
  // Keeps the compiler from treating t as a boolean it may branch on.
  asm volatile("" : "+r"(t));
  return t;
}

}  // namespace varnel::reference
