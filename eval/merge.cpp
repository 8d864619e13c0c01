/*
 * Checks that the two sides of a split have one public shape, and joins sides that do into one
 * value and store, choosing every word with a mask. Both functions walk the two trees together,
 * keeping pairs of corresponding nodes on a heap stack. shapesAgree stops with false at the first
 * difference in kind, location, function, capture count or which store positions hold a value.
 * joinSides visits each differing store node or closure twice: first to queue its children, then
 * to build the node from the joined children it pops off the value and store stacks. joinSides
 * reads the false side as if it had the true side's kind and counts, so shapesAgree must hold
 * first.
 */
#include "eval/merge.h"

#include <vector>

#include "eval/code.h"
#include "eval/masks.h"
#include "eval/work.h"

namespace varnel {
namespace {

// A pair of corresponding nodes on the two sides: values or store nodes.
struct Pair {
  const void* whenTrue;
  const void* whenFalse;
  // Says whether both pointers are StoreNodes or Values; each walk casts on it.
  bool store;
  bool build;  // second visit: the children are joined
};

}  // namespace

bool shapesAgree(const ValuePtr& whenTrue, const StorePtr& trueStore, const ValuePtr& whenFalse,
                 const StorePtr& falseStore) {
  std::vector<Pair> pairs{{trueStore.get(), falseStore.get(), true, false},
                          {whenTrue.get(), whenFalse.get(), false, false}};
  while (!pairs.empty()) {
    const Pair p = pairs.back();
    pairs.pop_back();
    work::step();
    // This also covers both being null, such as two empty store positions.
    if (p.whenTrue == p.whenFalse) continue;  // one node: nothing differs below
    if (p.whenTrue == nullptr || p.whenFalse == nullptr) return false;
    if (p.store) {
      const auto& t = *static_cast<const StoreNode*>(p.whenTrue);
      const auto& f = *static_cast<const StoreNode*>(p.whenFalse);
      // Differ when one side holds a value at this position and the other does not.
      if (!t.value != !f.value) return false;
      pairs.push_back({t.left.get(), f.left.get(), true, false});
      pairs.push_back({t.right.get(), f.right.get(), true, false});
      if (t.value) pairs.push_back({t.value.get(), f.value.get(), false, false});
      continue;
    }
    const auto& t = *static_cast<const Value*>(p.whenTrue);
    const auto& f = *static_cast<const Value*>(p.whenFalse);
    if (t.kind != f.kind) return false;
    switch (t.kind) {
      case ValueKind::Unit:
      case ValueKind::Bool:
      case ValueKind::Int:
        break;
      case ValueKind::Loc:
        if (static_cast<const LocValue&>(t).location != static_cast<const LocValue&>(f).location) return false;
        break;
      case ValueKind::Closure: {
        const auto& tc = static_cast<const ClosureValue&>(t);
        const auto& fc = static_cast<const ClosureValue&>(f);
        // Equal counts keep the capture loop in bounds on both sides.
        if (tc.function != fc.function || tc.count != fc.count) return false;
        for (std::uint32_t i = 0; i < tc.count; ++i) {
          pairs.push_back({tc.captures()[i].get(), fc.captures()[i].get(), false, false});
        }
        break;
      }
    }
  }
  return true;
}

Joined joinSides(std::uint32_t selector, const ValuePtr& whenTrue, const StorePtr& trueStore,
                 const ValuePtr& whenFalse, const StorePtr& falseStore) {
  // All ones when the selector's payload is non-zero, so the true side is chosen.
  const std::uint32_t mask = maskOfPayload<std::uint32_t>(selector);
  std::vector<Pair> pairs{{whenTrue.get(), whenFalse.get(), false, false},
                          {trueStore.get(), falseStore.get(), true, false}};
  std::vector<ValuePtr> values;
  std::vector<StorePtr> stores;
  auto takeValue = [&values]() {
    ValuePtr v = std::move(values.back());
    values.pop_back();
    return v;
  };
  auto takeStore = [&stores]() {
    StorePtr s = std::move(stores.back());
    stores.pop_back();
    return s;
  };

  while (!pairs.empty()) {
    const Pair p = pairs.back();
    pairs.pop_back();
    work::step();
    if (p.store) {
      const auto* t = static_cast<const StoreNode*>(p.whenTrue);
      const auto* f = static_cast<const StoreNode*>(p.whenFalse);
      // A shared node, or both null, is reused by the result without being walked.
      if (t == f) {
        stores.emplace_back(t);
      } else if (!p.build) {
        // The build marker is pushed before the children so it is popped after all of them are
        // joined; children are pushed value, right, left so they finish left, right, value.
        pairs.push_back({t, f, true, true});
        if (t->value) pairs.push_back({t->value.get(), f->value.get(), false, false});
        pairs.push_back({t->right.get(), f->right.get(), true, false});
        pairs.push_back({t->left.get(), f->left.get(), true, false});
      } else {
        // The right subtree finished after the left, so it is on top of the stack.
        StorePtr right = takeStore();
        StorePtr left = takeStore();
        ValuePtr value = t->value ? takeValue() : ValuePtr();
        stores.emplace_back(new StoreNode(std::move(value), std::move(left), std::move(right)));
      }
      continue;
    }
    const auto* t = static_cast<const Value*>(p.whenTrue);
    const auto* f = static_cast<const Value*>(p.whenFalse);
    if (t == f) {
      values.emplace_back(t);
      continue;
    }
    switch (t->kind) {
      case ValueKind::Unit:
      case ValueKind::Loc:
        // Shapes agree, so a unit or a location is the same on both sides.
        values.emplace_back(t);  // equal on both sides
        break;
      case ValueKind::Bool:
        values.push_back(makeBool(selectWord(mask, static_cast<const BoolValue*>(t)->payload,
                                             static_cast<const BoolValue*>(f)->payload)));
        break;
      case ValueKind::Int: {
        auto* joined = new IntValue();
        ValuePtr owner(joined);
        const BigWide& tv = static_cast<const IntValue*>(t)->value;
        const BigWide& fv = static_cast<const IntValue*>(f)->value;
        // The NaN flag is selected like the words, so the unselected side's value leaves no trace.
        const auto wideMask = maskOfPayload<std::uint64_t>(selector);
        for (int i = 0; i < BIGWIDE_WORDS; ++i) joined->value.w[i] = selectWord(wideMask, tv.w[i], fv.w[i]);
        joined->value.nan = selectWord(wideMask, tv.nan, fv.nan);
        values.push_back(std::move(owner));
        break;
      }
      case ValueKind::Closure: {
        const auto* tc = static_cast<const ClosureValue*>(t);
        const auto* fc = static_cast<const ClosureValue*>(f);
        if (!p.build) {
          pairs.push_back({t, f, false, true});
          // Captures are queued from last to first, so capture 0 is joined first and the last
          // capture ends on top of the stack.
          for (std::uint32_t i = tc->count; i-- > 0;) {
            pairs.push_back({tc->captures()[i].get(), fc->captures()[i].get(), false, false});
          }
        } else {
          Rc<ClosureValue> joined = ClosureValue::make(tc->function, tc->count);
          // Popping fills the slots from the last index down, matching that order.
          for (std::uint32_t i = tc->count; i-- > 0;) joined->captureSlot(i) = takeValue();
          values.push_back(std::move(joined));
        }
        break;
      }
    }
  }
  // Each stack ends with one entry: the join of the root value and the root store.
  return Joined{std::move(values.back()), std::move(stores.back())};
}

}  // namespace varnel
