#include "eval/primitives.h"

#include "base/errors.h"
#include "eval/join.h"
#include "lang/messages.h"

namespace varnel {

namespace primitive_detail {

// In enumerator order: Mod, Div, Mul, Sub, Add.
const WideArith kArith[5] = {bigwide_rem, bigwide_quot, bigwide_mul, bigwide_sub, bigwide_add};
static_assert(static_cast<int>(ArithOperator::Mod) == 0 && static_cast<int>(ArithOperator::Add) == 4);

// In enumerator order: Le, Ge, Lt, Gt, Eq.
const WideOrder kOrder[5] = {bigwide_le, bigwide_ge, bigwide_lt, bigwide_gt, nullptr};
static_assert(static_cast<int>(CompareOperator::Le) == 0 && static_cast<int>(CompareOperator::Eq) == 4);

void notAnOrdering() { throw Fail{msg::kImpossibleBang}; }

}  // namespace primitive_detail

std::string_view operatorText(Operator op) {
  return isArithmetic(op) ? operatorText(arithmeticOf(op)) : operatorText(comparisonOf(op));
}

namespace {

// 1 when two plain values of one kind are equal, else 0; Fail "Impossible!"
// for closures.
std::uint32_t equalWord(const Value& left, const Value& right) {
  switch (left.kind) {
    case ValueKind::Unit:
      return 1;
    case ValueKind::Bool: {
      const std::uint32_t a = truthWord(static_cast<const BoolValue&>(left).payload);
      const std::uint32_t b = truthWord(static_cast<const BoolValue&>(right).payload);
      return 1u ^ a ^ b;
    }
    case ValueKind::Loc: {
      const auto a = static_cast<std::uint32_t>(static_cast<const LocValue&>(left).location);
      const auto b = static_cast<std::uint32_t>(static_cast<const LocValue&>(right).location);
      return 1u ^ truthWord(a ^ b);
    }
    case ValueKind::Int:
      return bigwide_eq(&static_cast<const IntValue&>(left).value, &static_cast<const IntValue&>(right).value);
    case ValueKind::Closure:
    case ValueKind::Choice:
      break;
  }
  throw Fail{msg::kImpossibleBang};
}

}  // namespace

ValuePtr equality(const Value& left, const Value& right) {
  if (left.kind != ValueKind::Choice && right.kind != ValueKind::Choice) {
    if (left.kind != right.kind) throw Fail{msg::kImpossibleBang};
    return makeBool(equalWord(left, right), left.certain && right.certain);
  }
  // A joined operand: the pair whose masks are both all ones gives the
  // payload. Only pairs of one key can be equal (one kind, and for
  // locations one cell), so the two key-ordered lists are walked together
  // and every other pair is skipped: which pairs are compared depends on
  // kinds and keys only.
  const Alternatives l(left);
  const Alternatives r(right);
  auto kinds = [](const Alternatives& a) {
    unsigned set = 0;
    for (std::uint32_t i = 0; i < a.size(); ++i) set |= 1u << static_cast<unsigned>(a.value(i).kind);
    return set;
  };
  const unsigned common = kinds(l) & kinds(r);
  // No pair of one kind, or two closures (which are incomparable).
  if (common == 0 || (common & (1u << static_cast<unsigned>(ValueKind::Closure))) != 0) {
    throw Fail{msg::kImpossibleBang};
  }
  std::uint32_t payload = 0;
  for (std::uint32_t i = 0, j = 0; i < l.size() && j < r.size();) {
    const std::uint64_t a = alternativeKey(l.value(i));
    const std::uint64_t b = alternativeKey(r.value(j));
    if (a < b) {
      ++i;
    } else if (b < a) {
      ++j;
    } else {
      payload |= equalWord(l.value(i), r.value(j)) & static_cast<std::uint32_t>(l.mask(i) & r.mask(j));
      ++i;
      ++j;
    }
  }
  return makeBool(payload, false);  // a choice is never certain
}

}  // namespace varnel
