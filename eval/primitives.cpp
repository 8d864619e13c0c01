#include "eval/primitives.h"

#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {

ValuePtr arithmetic(ArithOperator op, const IntValue& left, const IntValue& right) {
  auto* result = new IntValue();
  ValuePtr owner(result);
  std::uint32_t* d = result->words;
  switch (op) {
    case ArithOperator::Add:
      bigint_add(d, left.words, right.words);
      break;
    case ArithOperator::Sub:
      bigint_sub(d, left.words, right.words);
      break;
    case ArithOperator::Mul:
      bigint_mul(d, left.words, right.words);
      break;
    case ArithOperator::Div:
      bigint_quot(d, left.words, right.words);
      break;
    case ArithOperator::Mod:
      bigint_rem(d, left.words, right.words);
      break;
  }
  return owner;
}

ValuePtr ordering(CompareOperator op, const IntValue& left, const IntValue& right) {
  switch (op) {
    case CompareOperator::Lt:
      return makeBool(bigint_lt(left.words, right.words));
    case CompareOperator::Le:
      return makeBool(bigint_le(left.words, right.words));
    case CompareOperator::Gt:
      return makeBool(bigint_gt(left.words, right.words));
    case CompareOperator::Ge:
      return makeBool(bigint_ge(left.words, right.words));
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
      return makeBool(bigint_eq(static_cast<const IntValue&>(left).words,
                                static_cast<const IntValue&>(right).words));
    case ValueKind::Closure:
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

}  // namespace varnel
