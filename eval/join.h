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
// A split's store is joined cell by cell, only the cells either side wrote
// (the store keeps them apart, eval/state.h), so a join costs what the two
// sides wrote, not the size of the store.
//
// One join visits each node once. Values are graphs (a closure may capture
// one node twice, and a store may hold a node in many cells), so within the
// join of one split, its value and its cells together, the result of
// joining a list of nodes under a list of masks is remembered and given
// again. The key is the nodes and a public name for each mask: the split's
// two masks, and for a mask made by flattening a choice, the mask it came
// from and the choice's alternative. A graph is then joined in time and
// memory linear in its size, and the result shares where the inputs did.
// Where a join's result would be one side's own nodes (a closure whose
// captures all join to that side's captures), that side's node is the
// result, not a copy, so a later join stops there. Both decisions compare
// node addresses, never words, and those follow the program's shape. No
// node a join was given is freed before the join ends (the memo names
// nodes by address, and a freed node's address is given to the next one).
//
// Using a joined value touches every alternative: reading through a choice
// of locations reads every candidate cell once and joins what they hold
// under the candidates' masks; writing through one writes every candidate
// cell with the new value joined, under its mask, with the old one.
// Operations that need one kind (arithmetic, a condition, a call) take the
// alternative of that kind: the types guarantee that the real value has it,
// so any other alternative's mask is zero. Applying a choice of closures is
// done by the machine (eval/machine.cpp): each alternative's body runs from
// the same state, in key order, and the results are joined.
//
// Nothing here looks at a mask except to combine it with words: the walks,
// the allocations, the memo's keys and the addresses read follow the shapes
// only. All walks keep their work on the Joiner's own stacks, reused from
// one join to the next, so the depth of a value does not matter.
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

// The key alternatives are ordered and merged by: the kind, then the
// location number or the function's place in the program. Raises Fail
// "Impossible!" for a choice.
std::uint64_t alternativeKey(const Value& v);

// The first alternative of kind `kind` (for unit, booleans and integers the
// only one, since they merge word by word): the value itself when plain.
// Raises Fail "Impossible!" when the value has none.
const Value& alternativeInChoice(const Value& value, ValueKind kind);
inline const Value& scalarOf(const Value& value, ValueKind kind) {
  return value.kind == kind ? value : alternativeInChoice(value, kind);
}

class Joiner {
 public:
  // The ends of the two sides of a split (eval/state.h) joined under
  // `mask` (whenTrue where it is all ones). The values: whenTrue's is
  // `trueValue`, whenFalse's is `value`, which receives the join. The
  // store: the set-aside side is whenTrue's when `setAsideIsTrue`, the side
  // that ran last is the other; their cells are joined and set aside
  // (EvalState::joinSides), and the state is the split's start again. One
  // memo serves the value and the cells, so a node reached from both is
  // joined once. An integer that nothing else holds (the else side's
  // value, or a cell's value being replaced) receives the joined words
  // itself (counts follow the program's shape, so whether it does is
  // public).
  void joinEnds(Mask mask, const ValuePtr& trueValue, ValuePtr& value, EvalState& state, bool setAsideIsTrue) {
    // Inline for the commonest join: one value node and no cell written.
    if (trueValue == value && state.splitUnwritten()) return state.setAside();
    joinDifferingEnds(mask, trueValue, value, state, setAsideIsTrue);
  }
  // A value joined on its own, under a memo of its own.
  ValuePtr join(Mask mask, const ValuePtr& whenTrue, const ValuePtr& whenFalse);
  // What the location(s) in `target` hold. Raises Fail "Impossible!" when
  // `target` holds no location, NotFound when a candidate cell is missing.
  ValuePtr read(const EvalState& state, const Value& target);
  // Writes `value` through `target` into `state` (EvalState::write).
  void write(EvalState& state, const Value& target, ValuePtr value);

 private:
  struct Entry {
    Mask mask;
    const Value* value;
    std::uint64_t key;
    std::uint32_t maskId;  // the public name of `mask` within the join
  };
  enum class Step : unsigned char { Join, Merge, BuildClosure, BuildChoice, Remember };
  struct Task {
    Step step;
    std::uint32_t begin;  // Join, Merge, BuildClosure: entries; BuildChoice: masks; Remember: key words
    std::uint32_t end;    // Join, Merge, BuildClosure: entries; BuildChoice: how many results; Remember: key
                          // length (its hash follows the key)
    std::uint32_t count;  // BuildClosure: how many captures; Join: 1 to remember the result
  };
  // A remembered join (key: pairs of mask name and node) or a mask name
  // (key: a tag, the name it came from and the choice's alternative).
  struct MemoSlot {
    std::uint64_t hash = 0;
    std::uint32_t keyBegin = 0;
    std::uint32_t keyLength = 0;  // 0: empty slot
    std::uint32_t maskId = 0;
    ValuePtr result;
  };

  void joinDifferingEnds(Mask mask, const ValuePtr& trueValue, ValuePtr& value, EvalState& state, bool setAsideIsTrue);
  // EvalState::CellJoin within joinDifferingEnds: the two values of a cell
  // under cellMask_, either changed in place where it alone is held. An
  // argument that the result does not keep goes to held_, so no node that
  // the memo names by its address is freed before the memo is cleared.
  static ValuePtr joinCell(void* joiner, ValuePtr whenTrue, ValuePtr whenFalse);
  void hold(ValuePtr v) {
    if (v->useCount() == 1) held_.push_back(std::move(v));
  }
  // The memo lives for one join; clearing it gives back what it held.
  // Every entry and every mask name adds key words, so no words means
  // nothing to clear.
  void clearMemo() {
    if (!keys_.empty()) clearFilledMemo();
  }
  void clearFilledMemo();
  // Within a join whose two masks are named 0 (mask) and 1 (~mask).
  ValuePtr joinPair(Mask mask, const ValuePtr& whenTrue, const ValuePtr& whenFalse);
  // The value that the all-ones mask among entries_[0, count) selects.
  ValuePtr joinEntries(std::size_t count);
  // `remember`: the result goes into the memo. The first Join of a walk
  // does not: its entries are the walk's own inputs, and below them every
  // Join is remembered, so a second walk of the same inputs costs one level.
  void flattenAndGroup(std::uint32_t begin, std::uint32_t end, bool remember);
  void merge(std::uint32_t begin, std::uint32_t end);
  void buildClosure(const Task& task);
  // Puts entries [begin, end) in key order, merging the sorted runs that
  // flattening made rather than sorting afresh.
  void orderByKey(std::uint32_t begin, std::uint32_t end);
  // When entries [begin, end) are all one node, gives it as the result
  // (nothing below it differs) and returns true.
  bool sharedNode(std::uint32_t begin, std::uint32_t end);
  ValuePtr takeResult();
  // The name of the mask made by ANDing mask `parent` with `alternative`'s.
  std::uint32_t flattenedMaskId(std::uint32_t parent, const Alternative& alternative);
  MemoSlot* findSlot(std::uint64_t hash, const std::uint64_t* key, std::uint32_t length);
  MemoSlot& insertSlot(std::uint64_t hash, std::uint32_t keyBegin, std::uint32_t length);

  std::vector<Entry> entries_;
  std::vector<Task> tasks_;
  std::vector<ValuePtr> results_;
  std::vector<Mask> masks_;
  std::vector<ValuePtr> held_;
  Mask cellMask_ = 0;
  std::vector<std::uint32_t> runs_;
  std::vector<MemoSlot> memo_;         // open addressing, a power of two in size
  std::vector<std::uint32_t> filled_;  // the slots in use
  std::vector<std::uint64_t> keys_;
  std::uint32_t nextMaskId_ = 2;
};

}  // namespace varnel
