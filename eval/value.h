// Run-time values.
//
// A plain value is one of five kinds, fixed by its type: unit, a boolean, a
// 384-bit integer, a location (a cell number of the store) or a closure (a
// compiled function with the values of its free variables). Values are
// shared through counted pointers and never changed while shared (a join
// may write an integer that it alone holds); they come from the
// evaluator's pool.
//
// The sixth kind, a choice, is what joining the two sides of an `if` makes
// where their values cannot be merged word by word: different locations,
// closures of different functions, or (in cells that the two sides
// allocated differently) different kinds. It lists plain alternatives, each
// with a mask that is all ones exactly when that alternative is the value
// the run really has. Invariants: a choice has at least two alternatives,
// none of them a choice; no two share a key (the kind, and for a location
// its number, for a closure its function), since those are merged when the
// choice is made; they are kept in key order; and in every run exactly one
// mask is all ones. Which alternatives exist follows from the program alone:
// the masks are the only secret part (eval/join.h).
//
// Every value also says whether it is *certain*: built without any merge
// under a mask. Joins decide it by node identity alone (a node both sides
// hold keeps its own; a node a join builds is not certain), and everything
// else propagates it: an operation's result is certain when its operands
// are, a value keeps its bit wherever it is bound, captured or stored,
// literals, locations and unit are always certain, choices never. Closures
// are never certain: nothing reads their own bit (no condition is computed
// from a closure itself, only from what it captures, each capture with its
// own bit), so none is computed. Which nodes a join builds follows the
// program's shape, so the bit is the same for every secret; and a certain
// value's words come from constants through operations only, so a certain
// value whose type is public holds the same words for every secret
// (docs/architecture.md). The bit is written only while nothing else holds
// the value.
//
// A boolean keeps its payload as a 32-bit word (0 false, anything else true)
// so that comparison results are stored without branching on them. An
// integer holds its value inline in the integers' wide form (six 64-bit
// words and a NaN word), the form their operations take without repacking;
// the 31-bit-limb buffer appears only where literals come in and where
// results are printed.
#pragma once

#include <cstdint>
#include <new>

#include "base/pool.h"
#include "base/rc.h"
#include "bigint/bigint.h"

namespace varnel {

struct FunctionCode;  // eval/code.h

enum class ValueKind : unsigned char { Unit, Bool, Int, Loc, Closure, Choice };

// All ones or all zeros (eval/masks.h).
using Mask = std::uint64_t;

struct Value : RcObject {
  explicit Value(ValueKind k, bool c = false) : kind(k), certain(c) {}
  const ValueKind kind;
  bool certain;
};
// Gives up one count of a value: Rc's release for values, defined below.
inline void releaseNode(const Value* v) noexcept;
using ValuePtr = Rc<Value>;

struct UnitValue final : Value, Pooled {
  UnitValue() : Value(ValueKind::Unit, true) {}
  using Pooled::operator new;
  using Pooled::operator delete;
};

struct BoolValue final : Value, Pooled {
  BoolValue(std::uint32_t p, bool c) : Value(ValueKind::Bool, c), payload(p) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  const std::uint32_t payload;
};

// `value` is written only while nothing else holds the integer: by the
// operation that produces it, or by a join that consumes it (eval/join.h).
struct IntValue final : Value, Pooled {
  explicit IntValue(bool c = false) : Value(ValueKind::Int, c) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  BigWide value;
};

struct LocValue final : Value, Pooled {
  // A location number is public (eval/state.h): every location is certain.
  explicit LocValue(std::int32_t l) : Value(ValueKind::Loc, true), location(l) {}
  using Pooled::operator new;
  using Pooled::operator delete;
  const std::int32_t location;
};

// The captured values follow the object in the same block, in the order of
// the function's capture list.
struct ClosureValue final : Value {
  // A closure of `function` whose captures the caller fills at once through
  // captureSlot(), before the closure is shared. `count` is the function's
  // captureCount (eval/code.h), which the closure reads back from there.
  static Rc<ClosureValue> make(const FunctionCode* function, std::uint32_t count);
  // A closure of `function` whose capture i is captureOf(i), a value that
  // must not throw to read: each slot is built once, with its value.
  template <class CaptureOf>
  static Rc<ClosureValue> make(const FunctionCode* function, std::uint32_t count, CaptureOf captureOf) {
    auto* c = new (poolAllocate(sizeof(ClosureValue) + count * sizeof(ValuePtr))) ClosureValue(function);
    auto* slots = const_cast<ValuePtr*>(c->captures());
    for (std::uint32_t i = 0; i < count; ++i) new (slots + i) ValuePtr(captureOf(i));
    return Rc<ClosureValue>(c);
  }

  const FunctionCode* const function;
  std::uint32_t captureCount() const;
  const ValuePtr* captures() const { return reinterpret_cast<const ValuePtr*>(this + 1); }
  ValuePtr& captureSlot(std::uint32_t i) const { return const_cast<ValuePtr*>(captures())[i]; }

  static void operator delete(ClosureValue* c, std::destroying_delete_t) noexcept;

 private:
  explicit ClosureValue(const FunctionCode* f) : Value(ValueKind::Closure), function(f) {}
  ~ClosureValue() override;
};

// One alternative of a choice.
struct Alternative {
  Mask mask;
  ValuePtr value;
};

// The alternatives follow the object in the same block, in key order.
struct ChoiceValue final : Value {
  // A choice of `count` alternatives that the caller fills at once through
  // alternativeSlot(), before the choice is shared.
  static Rc<ChoiceValue> make(std::uint32_t count);

  const std::uint32_t count;
  const Alternative* alternatives() const { return reinterpret_cast<const Alternative*>(this + 1); }
  Alternative& alternativeSlot(std::uint32_t i) const { return const_cast<Alternative*>(alternatives())[i]; }

  static void operator delete(ChoiceValue* c, std::destroying_delete_t) noexcept;

 private:
  explicit ChoiceValue(std::uint32_t n) : Value(ValueKind::Choice), count(n) {}
  ~ChoiceValue() override;
};

// The last count of a value went: an integer, boolean or location owns
// nothing and goes straight back to the pool; closures and choices, which
// own values, go through the pending list (base/rc.h). Which branch runs
// depends on the kind only.
void freeValue(const Value* dead) noexcept;
inline void releaseNode(const Value* v) noexcept {
  if (v->dropCount()) freeValue(v);
}

// The one unit value; inline, as every assignment makes one.
inline ValuePtr makeUnit() {
  static const ValuePtr unit(new UnitValue());
  return unit;
}
ValuePtr makeBool(std::uint32_t payload, bool certain);
ValuePtr makeLoc(std::int32_t location);
// A fresh integer holding the value of the integer buffer `words` (a
// literal: certain).
ValuePtr makeInt(const std::uint32_t* words);

}  // namespace varnel
