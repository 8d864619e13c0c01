// Joining the two sides of a split into one path.
//
// When both sides of a split end in one path each, and their values and
// stores have the same shape, the two paths become one whose every word is
// chosen from the two sides by a mask made from the condition's payload.
// Shape is public structure only: value kinds, location numbers, which
// function a closure runs (its captured values then joined the same way),
// and which store positions hold a value. The shape test never reads an
// integer, a boolean payload or the condition, so whether two paths join
// depends on the program alone; parts the two sides share (the same node)
// are shared by the result without being walked.
//
// Both walks keep their work on heap stacks: the depth of a value or store
// does not matter.
#pragma once

#include <cstdint>

#include "eval/state.h"

namespace varnel {

// Whether (whenTrue, trueStore) and (whenFalse, falseStore) have one shape.
bool shapesAgree(const ValuePtr& whenTrue, const StorePtr& trueStore, const ValuePtr& whenFalse,
                 const StorePtr& falseStore);

struct Joined {
  ValuePtr value;
  StorePtr store;
};
// The value and store the payload selects, built without a branch on it.
// Only for two sides whose shapes agree.
Joined joinSides(std::uint32_t selector, const ValuePtr& whenTrue, const StorePtr& trueStore,
                 const ValuePtr& whenFalse, const StorePtr& falseStore);

}  // namespace varnel
