// The operators on evaluated operands.
//
// Arithmetic writes into a fresh integer; operand buffers are only read.
// Comparisons turn the integer glue's 0/1 word straight into a boolean
// payload. Equality dispatches on the kinds of the operands (fixed by the
// types) and compares booleans and locations with arithmetic on their words,
// never with a branch.
#pragma once

#include <cstdint>

#include "eval/masks.h"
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
// by cell number, integers by bigwide_eq; for a joined operand (a choice),
// the equality of the alternatives the masks select, computed under them.
// Raises Fail "Impossible!" for two closures or two values of different
// kinds.
ValuePtr equality(const Value& left, const Value& right);

}  // namespace varnel
