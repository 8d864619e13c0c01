// Resolution of the outcome tree without looking at a selector, and the
// printer of released values.
//
// Every node of the tree is visited (its shape is the program's, not the
// secret's). Each node carries a mask that is all ones exactly when every
// selector on the way down chose this side; a leaf contributes its fields
// ANDed with its mask, and exactly one mask reaching a leaf is all ones, so
// the OR of all contributions is the selected leaf (masks: eval/masks.h).
#include <cstdint>
#include <vector>

#include "eval/eval.h"
#include "eval/masks.h"

namespace varnel {

Resolved resolveOutcome(const OutcomePtr& outcome) {
  struct Task {
    const Outcome* node;
    std::uintptr_t mask;
  };
  std::vector<Task> tasks{{outcome.get(), ~std::uintptr_t{0}}};
  std::uintptr_t value = 0;
  std::uintptr_t store = 0;
  std::uint32_t next = 0;
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    switch (task.node->kind) {
      case OutcomeKind::Leaf: {
        const auto& leaf = static_cast<const Leaf&>(*task.node);
        value |= task.mask & reinterpret_cast<std::uintptr_t>(leaf.value.get());
        store |= task.mask & reinterpret_cast<std::uintptr_t>(leaf.store.get());
        next |= static_cast<std::uint32_t>(task.mask) & static_cast<std::uint32_t>(leaf.nextLocation);
        break;
      }
      case OutcomeKind::Branch: {
        const auto& branch = static_cast<const Branch&>(*task.node);
        const std::uintptr_t takeTrue = maskOfPayload<std::uintptr_t>(branch.selector);
        tasks.push_back({branch.whenFalse.get(), task.mask & ~takeTrue});
        tasks.push_back({branch.whenTrue.get(), task.mask & takeTrue});
        break;
      }
    }
  }
  const auto* selectedValue = reinterpret_cast<const Value*>(value);
  const auto* selectedStore = reinterpret_cast<const StoreNode*>(store);
  return Resolved{ValuePtr::adopt(selectedValue),
                  EvalState{static_cast<std::int32_t>(next), StorePtr::adopt(selectedStore)},
                  ResolvedHold(outcome, selectedValue, selectedStore)};
}

ResolvedHold::~ResolvedHold() {
  if (!tree_) return;  // empty hold: a copy, a moved-from one, or a default
  // Runs after release: the pointers may be looked at now. The counts are
  // added before tree_ (destroyed after this body) lets the leaves go.
  value_->retain();
  if (store_ != nullptr) store_->retain();
}

std::string valueToString(const ValuePtr& value, const EvalState& state) {
  std::string text;
  const Value* v = value.get();
  // Reference chains are followed iteratively: "ref " per level.
  for (;;) {
    switch (v->kind) {
      case ValueKind::Unit:
        return text + "()";
      case ValueKind::Bool:
        return text + (static_cast<const BoolValue*>(v)->payload == 0 ? "false" : "true");
      case ValueKind::Int: {
        std::uint32_t buffer[BIGINT_WORDS];
        bigwide_to_buffer(buffer, &static_cast<const IntValue*>(v)->value);
        return text + bigintToString(buffer);
      }
      case ValueKind::Closure:
        return text + "fn";
      case ValueKind::Loc:
        text += "ref ";
        v = lookupLocationFixedWork(state, static_cast<const LocValue*>(v)->location).get();
        continue;
    }
  }
}

}  // namespace varnel
