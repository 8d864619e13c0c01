// Joining the two sides of a split into one path, and reading and writing
// through joined values.
//
// Both sides of every `if` run from the same state, and their ends always
// become one path: one value and one store, whatever each side did. Where
// the two sides hold words of one shape (booleans, integers, the same
// location, closures of one function), the joined value's words are chosen
// by a mask made from the condition, with no branch on it. Where they do
// not (different locations, closures of different functions, values of
// different kinds in a cell), the joined value is a choice: each plain
// alternative with its own mask (eval/value.h). Alternatives with one key
// are merged, so a choice never has more alternatives than there are kinds,
// locations and functions among the values joined into it; which ones exist
// depends on the shapes of the two sides, which both run whatever the
// condition, and never on a mask. A cell that only one side allocated keeps
// that side's value: the other side holds no location of it, except inside
// choices whose mask for it is zero.
//
// Using a joined value touches every alternative: reading through a choice
// of locations reads every candidate cell and joins what they hold under the
// candidates' masks; writing through one writes every candidate cell with
// the new value joined, under its mask, with the old one. Operations that
// need one kind (arithmetic, a condition, a call) take the alternative of
// that kind: the types guarantee that the real value has it, so any other
// alternative's mask is zero. Applying a choice of closures is done by the
// machine (eval/machine.cpp): each alternative's body runs from the same
// state, in key order, and the results are joined.
//
// Nothing here looks at a mask except to combine it with words: the walks,
// the allocations and the addresses read follow the shapes only. Parts the
// two sides share (one node) are shared by the result without being walked.
// All walks keep their work on the Joiner's own stacks, reused from one
// join to the next, so the depth of a value or a store does not matter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "eval/state.h"

namespace varnel {

// The plain alternatives of a value, each with its mask: the value itself
// under an all-ones mask when it is plain, or a choice's alternatives. The
// two-argument form keeps those of one kind: for a choice, the contiguous
// run of its alternatives of that kind (they are in key order).
class Alternatives {
 public:
  explicit Alternatives(const Value& value) {
    if (value.kind == ValueKind::Choice) {
      const auto& choice = static_cast<const ChoiceValue&>(value);
      first_ = choice.alternatives();
      count_ = choice.count;
    } else {
      single_ = &value;
      count_ = 1;
    }
  }
  Alternatives(const Value& value, ValueKind kind) {
    if (value.kind == kind) {
      single_ = &value;
      count_ = 1;
    } else if (value.kind == ValueKind::Choice) {
      findInChoice(value, kind);
    }
  }
  std::uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Value& value(std::uint32_t i) const { return single_ != nullptr ? *single_ : *first_[i].value; }
  Mask mask(std::uint32_t i) const { return single_ != nullptr ? ~Mask{0} : first_[i].mask; }

 private:
  void findInChoice(const Value& choice, ValueKind kind);

  const Value* single_ = nullptr;
  const Alternative* first_ = nullptr;
  std::uint32_t count_ = 0;
};

// The first alternative of kind `kind` (for unit, booleans and integers the
// only one, since they merge word by word): the value itself when plain.
// Raises Fail "Impossible!" when the value has none.
const Value& alternativeInChoice(const Value& value, ValueKind kind);
inline const Value& scalarOf(const Value& value, ValueKind kind) {
  return value.kind == kind ? value : alternativeInChoice(value, kind);
}

class Joiner {
 public:
  // whenTrue where `mask` is all ones, whenFalse where it is zero.
  ValuePtr join(Mask mask, const ValuePtr& whenTrue, const ValuePtr& whenFalse);
  // The same, given whenFalse to consume: an integer that nothing else
  // holds receives the joined words itself instead of a fresh integer.
  // Counts follow the program's shape, so whether it does is public.
  ValuePtr join(Mask mask, const ValuePtr& whenTrue, ValuePtr&& whenFalse);
  // The state whose store is the two stores joined under `mask` and whose
  // counter is the larger of the two.
  EvalState join(Mask mask, const EvalState& whenTrue, const EvalState& whenFalse);
  // The same, into whenFalse; inline for the commonest join, of two sides
  // that wrote nothing (one store).
  void joinInto(Mask mask, const EvalState& whenTrue, EvalState& whenFalse) {
    if (whenTrue.store == whenFalse.store) {
      whenFalse.nextLocation = std::max(whenTrue.nextLocation, whenFalse.nextLocation);
      return;
    }
    whenFalse = join(mask, whenTrue, whenFalse);
  }
  // What the location(s) in `target` hold. Raises Fail "Impossible!" when
  // `target` holds no location, NotFound when a candidate cell is missing.
  ValuePtr read(const EvalState& state, const Value& target);
  // Writes `value` through `target` into `state` (eval/state.h, storeValue).
  void write(EvalState& state, const Value& target, ValuePtr value);

 private:
  struct Entry {
    Mask mask;
    const Value* value;
    std::uint64_t key;
  };
  enum class Step : unsigned char { Join, Merge, BuildClosure, BuildChoice };
  struct Task {
    Step step;
    std::uint32_t begin;  // Join, Merge: entries; BuildClosure: the entry whose function; BuildChoice: masks
    std::uint32_t end;    // Join, Merge: entries; BuildClosure, BuildChoice: how many results to take
  };
  struct StorePair {
    const StoreNode* whenTrue;
    const StoreNode* whenFalse;
    bool build;
  };

  // The value that the all-ones mask among entries_[0, count) selects.
  ValuePtr joinEntries(std::size_t count);
  void flattenAndGroup(std::uint32_t begin, std::uint32_t end);
  void merge(std::uint32_t begin, std::uint32_t end);
  // When entries [begin, end) are all one node, gives it as the result
  // (nothing below it differs) and returns true.
  bool sharedNode(std::uint32_t begin, std::uint32_t end);
  ValuePtr takeResult();

  std::vector<Entry> entries_;
  std::vector<Task> tasks_;
  std::vector<ValuePtr> results_;
  std::vector<Mask> masks_;
  std::vector<StorePair> pairs_;
  std::vector<StorePtr> stores_;
};

}  // namespace varnel
