// The operators on evaluated operands.
//
// Arithmetic writes into a fresh integer; operand buffers are only read.
// Comparisons turn the integer glue's 0/1 word straight into a boolean
// payload. Equality dispatches on the kinds of the operands (fixed by the
// types) and compares booleans and locations with arithmetic on their words,
// never with a branch.
#pragma once

#include <cstdint>
#include <string_view>

#include "eval/masks.h"
#include "eval/value.h"
#include "lang/term.h"

namespace varnel {

// Every binary operator in one numbering, as an operator node keeps it:
// the five arithmetic operators (in ArithOperator's order), then the four
// orderings and equality (in CompareOperator's order).
enum class Operator : unsigned char { Mod, Div, Mul, Sub, Add, Le, Ge, Lt, Gt, Eq };

constexpr Operator operatorOf(ArithOperator op) { return static_cast<Operator>(static_cast<unsigned char>(op)); }
constexpr Operator operatorOf(CompareOperator op) {
  return static_cast<Operator>(static_cast<unsigned char>(op) + static_cast<unsigned char>(Operator::Le));
}
constexpr bool isArithmetic(Operator op) { return op < Operator::Le; }
// The inverses of operatorOf, for an operator of that family.
constexpr ArithOperator arithmeticOf(Operator op) { return static_cast<ArithOperator>(static_cast<unsigned char>(op)); }
constexpr CompareOperator comparisonOf(Operator op) {
  return static_cast<CompareOperator>(static_cast<unsigned char>(op) - static_cast<unsigned char>(Operator::Le));
}
static_assert(operatorOf(ArithOperator::Add) == Operator::Add && operatorOf(CompareOperator::Le) == Operator::Le &&
              operatorOf(CompareOperator::Gt) == Operator::Gt && operatorOf(CompareOperator::Eq) == Operator::Eq);
// Arithmetic and orderings take integers; equality takes any two values
// of one kind.
constexpr bool takesIntegers(Operator op) { return op != Operator::Eq; }
// The source text of the operator.
std::string_view operatorText(Operator op);

namespace primitive_detail {
using WideArith = void (*)(BigWide*, const BigWide*, const BigWide*);
using WideOrder = std::uint32_t (*)(const BigWide*, const BigWide*);
// Indexed by the operator's enumerator (lang/term.h); the ordering table's
// Eq entry is null.
extern const WideArith kArith[5];
extern const WideOrder kOrder[5];
[[noreturn]] void notAnOrdering();
}  // namespace primitive_detail

// Both are inline because every operator step of the evaluator makes one:
// the operator picks a table entry, never a branch.

// A new integer holding left op right (NaN on overflow, division by zero or
// a NaN operand), certain when `certain` says both operands are (for an
// operand that is a choice, the choice's bit, not its alternative's).
inline ValuePtr arithmetic(ArithOperator op, const IntValue& left, const IntValue& right, bool certain) {
  auto* result = new IntValue(certain);
  ValuePtr owner(result);
  primitive_detail::kArith[static_cast<unsigned char>(op)](&result->value, &left.value, &right.value);
  return owner;
}

// The payload of the boolean left op right for Lt, Le, Gt, Ge (1 or 0),
// for a caller that needs no boolean value. Eq is not an ordering: raises
// Fail "Impossible!".
inline std::uint32_t orderingWord(CompareOperator op, const IntValue& left, const IntValue& right) {
  if (op == CompareOperator::Eq) primitive_detail::notAnOrdering();
  return primitive_detail::kOrder[static_cast<unsigned char>(op)](&left.value, &right.value);
}
// The boolean of left op right, as orderingWord; `certain` as for
// arithmetic.
inline ValuePtr ordering(CompareOperator op, const IntValue& left, const IntValue& right, bool certain) {
  return ValuePtr(new BoolValue(orderingWord(op, left, right), certain));
}
// The boolean of left = right: unit with unit, booleans by truth, locations
// by cell number, integers by bigwide_eq; for a joined operand (a choice),
// the equality of the alternatives the masks select, computed under them.
// Raises Fail "Impossible!" for two closures or two values of different
// kinds. Certain when both operands are. Alternatives are in key order, so
// two choices of locations are compared in one pass over both (cells of
// different numbers are unequal whatever the masks): the cost is their
// sizes added, not multiplied.
ValuePtr equality(const Value& left, const Value& right);

}  // namespace varnel
