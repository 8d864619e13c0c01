#include "eval/primitives.h"

#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {

ValuePtr arithmetic(ArithOperator op, const IntValue& left, const IntValue& right) {
  auto* result = new IntValue();
  ValuePtr owner(result);
  BigWide* d = &result->value;
  switch (op) {
    case ArithOperator::Add:
      bigwide_add(d, &left.value, &right.value);
      break;
    case ArithOperator::Sub:
      bigwide_sub(d, &left.value, &right.value);
      break;
    case ArithOperator::Mul:
      bigwide_mul(d, &left.value, &right.value);
      break;
    case ArithOperator::Div:
      bigwide_quot(d, &left.value, &right.value);
      break;
    case ArithOperator::Mod:
      bigwide_rem(d, &left.value, &right.value);
      break;
  }
  return owner;
}

ValuePtr ordering(CompareOperator op, const IntValue& left, const IntValue& right) {
  switch (op) {
    case CompareOperator::Lt:
      return makeBool(bigwide_lt(&left.value, &right.value));
    case CompareOperator::Le:
      return makeBool(bigwide_le(&left.value, &right.value));
    case CompareOperator::Gt:
      return makeBool(bigwide_gt(&left.value, &right.value));
    case CompareOperator::Ge:
      return makeBool(bigwide_ge(&left.value, &right.value));
    case CompareOperator::Eq:
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

ValuePtr equality(const Value& left, const Value& right) {
  if (left.kind != right.kind) throw Fail{msg::kImpossibleBang};
  switch (left.kind) {
    case ValueKind::Unit:
      return makeBool(1);
    case ValueKind::Bool: {
      const std::uint32_t a = truthWord(static_cast<const BoolValue&>(left).payload);
      const std::uint32_t b = truthWord(static_cast<const BoolValue&>(right).payload);
      return makeBool(1u ^ a ^ b);
    }
    case ValueKind::Loc: {
      const auto a = static_cast<std::uint32_t>(static_cast<const LocValue&>(left).location);
      const auto b = static_cast<std::uint32_t>(static_cast<const LocValue&>(right).location);
      return makeBool(1u ^ truthWord(a ^ b));
    }
    case ValueKind::Int:
      return makeBool(bigwide_eq(&static_cast<const IntValue&>(left).value,
                                 &static_cast<const IntValue&>(right).value));
    case ValueKind::Closure:
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

}  // namespace varnel
