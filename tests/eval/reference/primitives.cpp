/*
 * These are the operator steps the run loop applies once both operands are values: arithmetic and
 * ordering on two IntLits, equality on any two values of the same kind, and the Unit that an
 * assignment yields. Integer work goes through the wide bigint glue into a fresh buffer. Boolean
 * and location equality use XOR and truthWord, so the result depends on the words alone. A
 * mismatched or unsupported operand raises Fail "Impossible!".
 */
#include "tests/eval/reference/primitives.h"

#include "base/errors.h"
#include "lang/messages.h"
#include "tests/bigint/buffer_ops.h"
#include "tests/eval/reference/state.h"

namespace varnel::reference {

// The static is built on the first call, and every later call returns that same pointer.
const TermPtr& unitValue() {
  static const TermPtr unit = mkUnit();
  return unit;
}

TermPtr arithmetic(ArithOperator op, const IntLit& left, const IntLit& right) {
  // The buffer is zeroed before bigint_init, so no word is left uninitialised.
  std::uint32_t d[BIGINT_WORDS] = {};
  bigint_init(d);
  // An op that matches no case leaves d as bigint_init set it.
  switch (op) {
    case ArithOperator::Add:
      testing::viaWide<bigwide_add>(d, left.value, right.value);
      break;
    case ArithOperator::Sub:
      testing::viaWide<bigwide_sub>(d, left.value, right.value);
      break;
    case ArithOperator::Mul:
      testing::viaWide<bigwide_mul>(d, left.value, right.value);
      break;
    case ArithOperator::Div:
      testing::viaWide<bigwide_quot>(d, left.value, right.value);
      break;
    case ArithOperator::Mod:
      testing::viaWide<bigwide_rem>(d, left.value, right.value);
      break;
  }
  return mkIntLit(d);
}

TermPtr ordering(CompareOperator op, const IntLit& left, const IntLit& right) {
  switch (op) {
    case CompareOperator::Lt:
      return mkBoolLit(testing::viaWide<bigwide_lt>(left.value, right.value));
    case CompareOperator::Le:
      return mkBoolLit(testing::viaWide<bigwide_le>(left.value, right.value));
    case CompareOperator::Gt:
      return mkBoolLit(testing::viaWide<bigwide_gt>(left.value, right.value));
    case CompareOperator::Ge:
      return mkBoolLit(testing::viaWide<bigwide_ge>(left.value, right.value));
    case CompareOperator::Eq:
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

TermPtr equality(const Term& left, const Term& right) {
  // The types make both kinds match, so a mismatch can only come from an internal fault.
  if (left.kind != right.kind) throw Fail{msg::kImpossibleBang};
  switch (left.kind) {
    case TermKind::Unit:
      return mkBoolLit(1);
    case TermKind::BoolLit: {
      // truthWord maps any non-zero payload to 1. With a=1 and b=1, 1^1^1 = 1 (equal); with a=1
      // and b=0, 1^1^0 = 0.
      const std::uint32_t a = truthWord(static_cast<const BoolLit&>(left).value);
      const std::uint32_t b = truthWord(static_cast<const BoolLit&>(right).value);
      return mkBoolLit(1u ^ a ^ b);
    }
    case TermKind::Var: {
      // A variable that is not a location falls through to the Fail below.
      if (!isLocation(left) || !isLocation(right)) break;
      const auto a = static_cast<std::uint32_t>(cellOf(left));
      const auto b = static_cast<std::uint32_t>(cellOf(right));
      // a^b is zero only when the two 32-bit cell numbers match. For cells 5 and 5: xor 0,
      // truthWord 0, result 1. For cells 5 and 6: xor 3, truthWord 1, result 0.
      return mkBoolLit(1u ^ truthWord(a ^ b));
    }
    case TermKind::IntLit:
      return mkBoolLit(testing::viaWide<bigwide_eq>(static_cast<const IntLit&>(left).value,
                                                    static_cast<const IntLit&>(right).value));
    case TermKind::Lambda:
    case TermKind::App:
    case TermKind::Let:
    case TermKind::If:
    case TermKind::Ref:
    case TermKind::Deref:
    case TermKind::Assign:
    case TermKind::ArithOp:
    case TermKind::CompareOp:
    case TermKind::Coerce:
      // Functions and non-values have no equality and raise Fail below.
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

}  // namespace varnel::reference
