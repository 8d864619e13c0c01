/*
 * Builds and frees run-time values in pool memory. A closure or choice is one pool block: the
 * object, then its capture or alternative slots, so its size is the object plus count times the
 * slot size. Each destroying delete computes that size, runs the destructor, then returns the
 * block. freeValue returns integers, booleans and locations straight to the pool by their exact
 * type size, and hands every other kind to RcObject::destroy.
 */
#include "eval/value.h"

#include "eval/code.h"

namespace varnel {

// The capture slots start at this + 1, so they are aligned only if the object's size and alignment
// are multiples of ValuePtr's.
static_assert(alignof(ClosureValue) % alignof(ValuePtr) == 0 && sizeof(ClosureValue) % alignof(ValuePtr) == 0);

Rc<ClosureValue> ClosureValue::make(const FunctionCode* function, std::uint32_t count) {
  // Every slot starts null, so the destructor can run on every slot even before the caller fills
  // any.
  return make(function, count, [](std::uint32_t) { return nullptr; });
}

std::uint32_t ClosureValue::captureCount() const { return function->captureCount; }

ClosureValue::~ClosureValue() {
  auto* slots = const_cast<ValuePtr*>(captures());
  for (std::uint32_t i = captureCount(); i-- > 0;) slots[i].~ValuePtr();
}

void ClosureValue::operator delete(ClosureValue* c, std::destroying_delete_t) noexcept {
  // The size is read before the destructor ends the object's lifetime, since captureCount() reads
  // through the object.
  const std::size_t bytes = sizeof(ClosureValue) + c->captureCount() * sizeof(ValuePtr);
  c->~ClosureValue();
  poolRelease(c, bytes);
}

static_assert(sizeof(ChoiceValue) % alignof(Alternative) == 0);

Rc<ChoiceValue> ChoiceValue::make(std::uint32_t count) {
  void* block = poolAllocate(sizeof(ChoiceValue) + count * sizeof(Alternative));
  auto* c = new (block) ChoiceValue(count);
  auto* slots = const_cast<Alternative*>(c->alternatives());
  // Every slot gets a zero mask and a null value, so the destructor may run on each of them.
  for (std::uint32_t i = 0; i < count; ++i) new (slots + i) Alternative{0, ValuePtr()};
  return Rc<ChoiceValue>(c);
}

ChoiceValue::~ChoiceValue() {
  auto* slots = const_cast<Alternative*>(alternatives());
  for (std::uint32_t i = count; i-- > 0;) slots[i].~Alternative();
}

void ChoiceValue::operator delete(ChoiceValue* c, std::destroying_delete_t) noexcept {
  const std::size_t bytes = sizeof(ChoiceValue) + c->count * sizeof(Alternative);
  c->~ChoiceValue();
  poolRelease(c, bytes);
}

namespace {
template <class T>
void freeScalar(const Value* dead) noexcept {
  static_cast<const T*>(dead)->~T();
  poolRelease(const_cast<Value*>(dead), sizeof(T));
}
}  // namespace

void freeValue(const Value* dead) noexcept {
  switch (dead->kind) {
    case ValueKind::Int:
      return freeScalar<IntValue>(dead);
    case ValueKind::Bool:
      return freeScalar<BoolValue>(dead);
    case ValueKind::Loc:
      return freeScalar<LocValue>(dead);
    case ValueKind::Unit:
    case ValueKind::Closure:
    case ValueKind::Choice:
      break;
  }
  // Unit, closures and choices all end up here.
  RcObject::destroy(dead);
}

ValuePtr makeBool(std::uint32_t payload, bool certain) { return ValuePtr(new BoolValue(payload, certain)); }

ValuePtr makeLoc(std::int32_t location) { return ValuePtr(new LocValue(location)); }

ValuePtr makeInt(const std::uint32_t* words) {
  auto* v = new IntValue(true);
  bigwide_from_buffer(&v->value, words);
  return ValuePtr(v);
}

}  // namespace varnel
