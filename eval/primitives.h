// The operators on evaluated operands, and the branch-free selection that
// joins two paths.
//
// Arithmetic writes into a fresh integer; operand buffers are only read.
// Comparisons turn the integer glue's 0/1 word straight into a boolean
// payload. Equality dispatches on the kinds of the operands (fixed by the
// types) and compares booleans and locations with arithmetic on their words,
// never with a branch.
#pragma once

#include <cstdint>

#include "eval/value.h"
#include "lang/term.h"

namespace varnel {

// A new integer holding left op right (NaN on overflow, division by zero or
// a NaN operand).
ValuePtr arithmetic(ArithOperator op, const IntValue& left, const IntValue& right);
// The boolean of left op right for Lt, Le, Gt, Ge. Eq is not an ordering:
// raises Fail "Impossible!".
ValuePtr ordering(CompareOperator op, const IntValue& left, const IntValue& right);
// The boolean of left = right: unit with unit, booleans by truth, locations
// by cell number, integers by bigint_eq. Raises Fail "Impossible!" for two
// closures or two values of different kinds.
ValuePtr equality(const Value& left, const Value& right);

// 1 if w is non-zero, else 0, computed without a branch.
inline std::uint32_t truthWord(std::uint32_t w) {
  std::uint32_t t = (w | (0u - w)) >> 31;
  // Keeps the compiler from treating t as a boolean it may branch on.
  asm volatile("" : "+r"(t));
  return t;
}

// All ones when the payload is true (non-zero), else zero; the compiler
// cannot see that it is one of two values, so selections made with it stay
// arithmetic.
inline std::uint32_t selectMask(std::uint32_t payload) {
  std::uint32_t m = 0u - truthWord(payload);
  asm volatile("" : "+r"(m));
  return m;
}
inline std::uint32_t selectWord(std::uint32_t mask, std::uint32_t whenTrue, std::uint32_t whenFalse) {
  return (whenTrue & mask) | (whenFalse & ~mask);
}

}  // namespace varnel
