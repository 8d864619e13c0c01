#include "eval/join.h"

#include <algorithm>

#include "base/errors.h"
#include "eval/code.h"
#include "eval/join_checks.h"
#include "eval/masks.h"
#include "eval/work.h"
#include "lang/messages.h"

namespace varnel {
namespace {

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

const ClosureValue& asClosure(const Value* v) { return *static_cast<const ClosureValue*>(v); }

// `into` may be `whenFalse` itself.
void selectWide(Mask mask, const BigWide& whenTrue, const BigWide& whenFalse, BigWide& into) {
  for (int i = 0; i < BIGWIDE_WORDS; ++i) into.w[i] = selectWord(mask, whenTrue.w[i], whenFalse.w[i]);
  into.nan = selectWord(mask, whenTrue.nan, whenFalse.nan);
}

ValuePtr selectInt(Mask mask, const BigWide& whenTrue, const BigWide& whenFalse) {
  auto* joined = new IntValue();
  ValuePtr owner(joined);
  selectWide(mask, whenTrue, whenFalse, joined->value);
  return owner;
}

}  // namespace

std::uint64_t alternativeKey(const Value& v) {
  const std::uint64_t kind = static_cast<std::uint64_t>(v.kind) << 32;
  switch (v.kind) {
    case ValueKind::Unit:
    case ValueKind::Bool:
    case ValueKind::Int:
      return kind;
    case ValueKind::Loc:
      return kind | static_cast<std::uint32_t>(static_cast<const LocValue&>(v).location);
    case ValueKind::Closure:
      return kind | static_cast<const ClosureValue&>(v).function->index;
    case ValueKind::Choice:
      break;
  }
  impossible();  // a choice is never an alternative
}

void Alternatives::findInChoice(const Value& value, ValueKind kind) {
  // Alternatives are in key order, so those of one kind are contiguous.
  const auto& choice = static_cast<const ChoiceValue&>(value);
  const Alternative* all = choice.alternatives();
  std::uint32_t i = 0;
  while (i < choice.count && all[i].value->kind != kind) ++i;
  std::uint32_t j = i;
  while (j < choice.count && all[j].value->kind == kind) ++j;
  first_ = all + i;
  count_ = j - i;
}

const Value& alternativeInChoice(const Value& value, ValueKind kind) {
  const Alternatives c(value, kind);
  if (c.empty()) impossible();
  return c.value(0);
}

// ---- the memo

namespace {

std::uint64_t mixWord(std::uint64_t h, std::uint64_t w) {
  h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

std::uint64_t hashWords(const std::uint64_t* words, std::uint32_t length) {
  std::uint64_t h = length;
  for (std::uint32_t i = 0; i < length; ++i) h = mixWord(h, words[i]);
  return h;
}

// Marks a mask-name key, whose length (3) no join key (two words per entry)
// has.
constexpr std::uint64_t kMaskNameTag = ~std::uint64_t{0};
// The name of a mask that is never part of a key.
constexpr std::uint32_t kUnnamedMask = ~std::uint32_t{0};
// The largest memo kept from one join to the next (32 bytes a slot).
constexpr std::size_t kKeptMemoSlots = 1024;
// The most values the list of those a join holds keeps room for.
constexpr std::size_t kKeptHeld = 1024;

}  // namespace

void Joiner::clearFilledMemo() {
  nextMaskId_ = 2;
  if (memo_.size() > kKeptMemoSlots) {
    // A large join's table goes back to the heap, which every later step
    // shares, rather than staying reserved for the rest of the run.
    std::vector<MemoSlot>().swap(memo_);
    std::vector<std::uint32_t>().swap(filled_);
    std::vector<std::uint64_t>().swap(keys_);
    return;
  }
  for (std::uint32_t i : filled_) memo_[i] = MemoSlot{};
  filled_.clear();
  keys_.clear();
}

Joiner::MemoSlot* Joiner::findSlot(std::uint64_t hash, const std::uint64_t* key, std::uint32_t length) {
  if (memo_.empty()) return nullptr;
  const std::size_t mask = memo_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    MemoSlot& slot = memo_[i];
    if (slot.keyLength == 0) return nullptr;
    if (slot.hash == hash && slot.keyLength == length && std::equal(key, key + length, keys_.begin() + slot.keyBegin)) {
      return &slot;
    }
  }
}

Joiner::MemoSlot& Joiner::insertSlot(std::uint64_t hash, std::uint32_t keyBegin, std::uint32_t length) {
  if (2 * (filled_.size() + 1) > memo_.size()) {
    // Grown to keep at most half the slots in use; every key is still in keys_.
    std::vector<MemoSlot> old = std::move(memo_);
    memo_.assign(old.empty() ? 64 : 2 * old.size(), MemoSlot{});
    filled_.clear();
    for (MemoSlot& slot : old) {
      if (slot.keyLength == 0) continue;
      MemoSlot& moved = insertSlot(slot.hash, slot.keyBegin, slot.keyLength);
      moved.maskId = slot.maskId;
      moved.result = std::move(slot.result);
    }
  }
  const std::size_t mask = memo_.size() - 1;
  std::size_t i = hash & mask;
  while (memo_[i].keyLength != 0) i = (i + 1) & mask;
  filled_.push_back(static_cast<std::uint32_t>(i));
  MemoSlot& slot = memo_[i];
  slot.hash = hash;
  slot.keyBegin = keyBegin;
  slot.keyLength = length;
  return slot;
}

std::uint32_t Joiner::flattenedMaskId(std::uint32_t parent, const Alternative& alternative) {
  const std::uint64_t key[3] = {kMaskNameTag, parent, reinterpret_cast<std::uintptr_t>(&alternative)};
  const std::uint64_t hash = hashWords(key, 3);
  if (const MemoSlot* known = findSlot(hash, key, 3)) return known->maskId;
  const auto begin = static_cast<std::uint32_t>(keys_.size());
  keys_.insert(keys_.end(), key, key + 3);
  MemoSlot& slot = insertSlot(hash, begin, 3);
  slot.maskId = nextMaskId_++;
  return slot.maskId;
}

// ---- joins

void Joiner::joinDifferingEnds(Mask mask, const ValuePtr& trueValue, ValuePtr& value, EvalState& state,
                               bool setAsideIsTrue) {
  // The whenFalse value stays alive until the memo goes: its keys are node
  // addresses. (The cells' values the join replaces go to held_.)
  ValuePtr heldValue;
  VARNEL_CHECK_JOIN(isMask(mask), "a split's mask is neither 0 nor all ones");
  const Value& t = *trueValue;
  if (trueValue == value) {
    // One node: nothing to join.
  } else if (t.kind == ValueKind::Int && value->kind == ValueKind::Int && value->useCount() == 1) {
    // The else side's integer is no one else's: it receives the words.
    auto& into = const_cast<IntValue&>(static_cast<const IntValue&>(*value));
    selectWide(mask, static_cast<const IntValue&>(t).value, into.value, into.value);
    into.certain = false;
  } else {
    heldValue = std::move(value);
    value = joinPair(mask, trueValue, heldValue);
  }
  cellMask_ = mask;
  state.joinSides(setAsideIsTrue, &Joiner::joinCell, this);
  clearMemo();
  if (held_.capacity() > kKeptHeld) {
    std::vector<ValuePtr>().swap(held_);
  } else {
    held_.clear();
  }
}

ValuePtr Joiner::joinCell(void* joiner, ValuePtr whenTrue, ValuePtr whenFalse) {
  auto& self = *static_cast<Joiner*>(joiner);
  work::step();
  if (whenTrue->kind == ValueKind::Int && whenFalse->kind == ValueKind::Int) {
    // An integer that only this call holds receives the words.
    for (ValuePtr* into : {&whenFalse, &whenTrue}) {
      if ((*into)->useCount() != 1) continue;
      auto& words = const_cast<IntValue&>(static_cast<const IntValue&>(**into));
      selectWide(self.cellMask_, static_cast<const IntValue&>(*whenTrue).value,
                 static_cast<const IntValue&>(*whenFalse).value, words.value);
      words.certain = false;
      ValuePtr joined = std::move(*into);
      self.hold(into == &whenFalse ? std::move(whenTrue) : std::move(whenFalse));
      return joined;
    }
  }
  ValuePtr joined = self.joinPair(self.cellMask_, whenTrue, whenFalse);
  self.hold(std::move(whenTrue));
  self.hold(std::move(whenFalse));
  return joined;
}

ValuePtr Joiner::join(Mask mask, const ValuePtr& whenTrue, const ValuePtr& whenFalse) {
  ValuePtr joined = joinPair(mask, whenTrue, whenFalse);
  clearMemo();
  return joined;
}

ValuePtr Joiner::joinPair(Mask mask, const ValuePtr& whenTrue, const ValuePtr& whenFalse) {
  if (whenTrue == whenFalse) return whenTrue;
  const Value& t = *whenTrue;
  const Value& f = *whenFalse;
  // Two plain values of one key that need no walk: merged directly.
  if (t.kind == f.kind) {
    switch (t.kind) {
      case ValueKind::Unit:
        return whenTrue;
      case ValueKind::Bool:
        return makeBool(selectWord(static_cast<std::uint32_t>(mask), static_cast<const BoolValue&>(t).payload,
                                   static_cast<const BoolValue&>(f).payload),
                        false);
      case ValueKind::Int:
        return selectInt(mask, static_cast<const IntValue&>(t).value, static_cast<const IntValue&>(f).value);
      case ValueKind::Loc:
        // One cell number, the same for every secret: nothing to merge.
        if (static_cast<const LocValue&>(t).location == static_cast<const LocValue&>(f).location) return whenTrue;
        break;
      case ValueKind::Closure:
        if (asClosure(&t).function == asClosure(&f).function && asClosure(&t).captureCount() == 0) return whenTrue;
        break;
      case ValueKind::Choice:
        break;
    }
  }
  entries_.clear();
  entries_.push_back({mask, &t, 0, 0});
  entries_.push_back({~mask, &f, 0, 1});
  return joinEntries(2);
}

ValuePtr Joiner::read(const EvalState& state, const Value& target) {
  if (target.kind == ValueKind::Loc) return state.read(static_cast<const LocValue&>(target).location);
  const Alternatives cells(target, ValueKind::Loc);
  if (cells.empty()) impossible();
  auto number = [&cells](std::uint32_t i) { return static_cast<const LocValue&>(cells.value(i)).location; };
  if (cells.size() == 1) return state.read(number(0));
  // Each candidate cell once (a choice holds each location once), its mask
  // named by its place among the candidates.
  entries_.clear();
  for (std::uint32_t i = 0; i < cells.size(); ++i) {
    entries_.push_back({cells.mask(i), state.read(number(i)).get(), 0, i});
  }
  ValuePtr joined = joinEntries(cells.size());
  clearMemo();
  return joined;
}

void Joiner::write(EvalState& state, const Value& target, ValuePtr value) {
  if (target.kind == ValueKind::Loc) {
    return state.write(static_cast<const LocValue&>(target).location, std::move(value));
  }
  const Alternatives cells(target, ValueKind::Loc);
  if (cells.empty()) impossible();
  auto number = [&cells](std::uint32_t i) { return static_cast<const LocValue&>(cells.value(i)).location; };
  if (cells.size() == 1) return state.write(number(0), std::move(value));
  // Every candidate cell is written: the new value where its mask is all
  // ones, what it held where it is zero.
  for (std::uint32_t i = 0; i < cells.size(); ++i) {
    const ValuePtr old = state.read(number(i));
    state.write(number(i), join(cells.mask(i), value, old));
  }
}

bool Joiner::sharedNode(std::uint32_t begin, std::uint32_t end) {
  const Value* first = entries_[begin].value;
  bool oneNode = true;
  for (std::uint32_t i = begin + 1; i < end; ++i) oneNode = oneNode && entries_[i].value == first;
  if (oneNode) results_.emplace_back(first);
  return oneNode;
}

ValuePtr Joiner::takeResult() {
  ValuePtr v = std::move(results_.back());
  results_.pop_back();
  return v;
}

ValuePtr Joiner::joinEntries(std::size_t count) {
  tasks_.clear();
  results_.clear();
  masks_.clear();
  tasks_.push_back({Step::Join, 0, static_cast<std::uint32_t>(count), 0});
  while (!tasks_.empty()) {
    const Task task = tasks_.back();
    tasks_.pop_back();
    work::step();
    switch (task.step) {
      case Step::Join:
        flattenAndGroup(task.begin, task.end, task.count != 0);
        break;
      case Step::Merge:
        merge(task.begin, task.end);
        break;
      case Step::BuildClosure:
        buildClosure(task);
        break;
      case Step::BuildChoice: {
        Rc<ChoiceValue> c = ChoiceValue::make(task.end);
        for (std::uint32_t i = task.end; i-- > 0;) {
          Alternative& slot = c->alternativeSlot(i);
          slot.mask = masks_[task.begin + i];
          slot.value = takeResult();
        }
        VARNEL_CHECK_JOIN(choiceViolation(*c).empty(), choiceViolation(*c));
        results_.push_back(std::move(c));
        break;
      }
      case Step::Remember:
        // The key's hash was kept in the word after it.
        insertSlot(keys_[task.begin + task.end], task.begin, task.end).result = results_.back();
        break;
    }
  }
  ValuePtr joined = takeResult();
  entries_.clear();
  return joined;
}

// Join: the entries [begin, end) may be choices. Their alternatives, each
// under its own mask ANDed with its choice's, are grouped by key; one group
// gives a plain value, several a choice of the groups' merged values. The
// same entries under the same mask names were joined before in this join
// when the memo knows them: that result is given again.
void Joiner::flattenAndGroup(std::uint32_t begin, std::uint32_t end, bool remember) {
  if (sharedNode(begin, end)) return;
  if (remember) {
    const auto keyBegin = static_cast<std::uint32_t>(keys_.size());
    for (std::uint32_t i = begin; i < end; ++i) {
      keys_.push_back(entries_[i].maskId);
      keys_.push_back(reinterpret_cast<std::uintptr_t>(entries_[i].value));
    }
    const std::uint32_t keyLength = 2 * (end - begin);
    const std::uint64_t hash = hashWords(keys_.data() + keyBegin, keyLength);
    if (const MemoSlot* known = findSlot(hash, keys_.data() + keyBegin, keyLength)) {
      keys_.resize(keyBegin);
      results_.push_back(known->result);
      return;
    }
    keys_.push_back(hash);  // for Remember, after the key
    tasks_.push_back({Step::Remember, keyBegin, keyLength, 0});
  }

  const auto flat = static_cast<std::uint32_t>(entries_.size());
  for (std::uint32_t i = begin; i < end; ++i) {
    const Entry in = entries_[i];
    if (in.value->kind != ValueKind::Choice) {
      entries_.push_back({in.mask, in.value, alternativeKey(*in.value), in.maskId});
      continue;
    }
    const auto& choice = static_cast<const ChoiceValue&>(*in.value);
    for (std::uint32_t k = 0; k < choice.count; ++k) {
      const Alternative& a = choice.alternatives()[k];
      // Only a closure's mask reaches a later key (through its captures);
      // other alternatives are merged here, so their masks need no name.
      const std::uint32_t id = a.value->kind == ValueKind::Closure ? flattenedMaskId(in.maskId, a) : kUnnamedMask;
      entries_.push_back({in.mask & a.mask, a.value.get(), alternativeKey(*a.value), id});
    }
  }
  const auto flatEnd = static_cast<std::uint32_t>(entries_.size());
  orderByKey(flat, flatEnd);
  if (entries_[flat].key == entries_[flatEnd - 1].key) {
    tasks_.push_back({Step::Merge, flat, flatEnd, 0});
    return;
  }
  // Several groups: the choice is built after every group is merged, and
  // the groups are merged first to last, so their results come in key order.
  const auto maskBegin = static_cast<std::uint32_t>(masks_.size());
  std::uint32_t groups = 0;
  for (std::uint32_t i = flat; i < flatEnd; ++groups) {
    Mask m = 0;
    const std::uint64_t key = entries_[i].key;
    for (; i < flatEnd && entries_[i].key == key; ++i) m |= entries_[i].mask;
    masks_.push_back(m);
  }
  tasks_.push_back({Step::BuildChoice, maskBegin, groups, 0});
  for (std::uint32_t i = flatEnd; i > flat;) {
    std::uint32_t j = i - 1;
    while (j > flat && entries_[j - 1].key == entries_[i - 1].key) --j;
    tasks_.push_back({Step::Merge, j, i, 0});
    i = j;
  }
}

void Joiner::orderByKey(std::uint32_t begin, std::uint32_t end) {
  // Each choice's alternatives are already in key order: find the runs
  // that are, then merge neighbouring runs until one is left.
  runs_.clear();
  runs_.push_back(begin);
  for (std::uint32_t i = begin + 1; i < end; ++i) {
    if (entries_[i].key < entries_[i - 1].key) runs_.push_back(i);
  }
  auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  while (runs_.size() > 1) {
    std::size_t kept = 0;
    for (std::size_t r = 0; r < runs_.size(); r += 2) {
      if (r + 1 < runs_.size()) {
        const std::uint32_t stop = r + 2 < runs_.size() ? runs_[r + 2] : end;
        std::inplace_merge(entries_.begin() + runs_[r], entries_.begin() + runs_[r + 1], entries_.begin() + stop,
                           byKey);
      }
      runs_[kept++] = runs_[r];
    }
    runs_.resize(kept);
  }
}

// Merge: the plain values [begin, end) share one key; one value of it,
// built word by word under their masks.
void Joiner::merge(std::uint32_t begin, std::uint32_t end) {
  if (sharedNode(begin, end)) return;
  const Value* first = entries_[begin].value;
  switch (first->kind) {
    case ValueKind::Unit:
    case ValueKind::Loc:  // one key: one location number
      results_.emplace_back(first);
      return;
    case ValueKind::Bool: {
      std::uint32_t payload = 0;
      for (std::uint32_t i = begin; i < end; ++i) {
        payload |=
            static_cast<const BoolValue*>(entries_[i].value)->payload & static_cast<std::uint32_t>(entries_[i].mask);
      }
      results_.push_back(makeBool(payload, false));
      return;
    }
    case ValueKind::Int: {
      auto* joined = new IntValue();
      ValuePtr owner(joined);
      BigWide& d = joined->value;
      for (int w = 0; w < BIGWIDE_WORDS; ++w) d.w[w] = 0;
      d.nan = 0;
      for (std::uint32_t i = begin; i < end; ++i) {
        const BigWide& v = static_cast<const IntValue*>(entries_[i].value)->value;
        const Mask m = entries_[i].mask;
        for (int w = 0; w < BIGWIDE_WORDS; ++w) d.w[w] |= v.w[w] & m;
        d.nan |= v.nan & m;
      }
      results_.push_back(std::move(owner));
      return;
    }
    case ValueKind::Closure: {
      // One function: its captures are joined one by one, each under the
      // masks of the closures it comes from.
      const std::uint32_t captures = asClosure(first).captureCount();
      if (captures == 0) {
        results_.emplace_back(first);
        return;
      }
      tasks_.push_back({Step::BuildClosure, begin, end, captures});
      for (std::uint32_t k = captures; k-- > 0;) {
        const auto join = static_cast<std::uint32_t>(entries_.size());
        for (std::uint32_t i = begin; i < end; ++i) {
          const Entry e = entries_[i];
          entries_.push_back({e.mask, asClosure(e.value).captures()[k].get(), 0, e.maskId});
        }
        tasks_.push_back({Step::Join, join, static_cast<std::uint32_t>(entries_.size()), 1});
      }
      return;
    }
    case ValueKind::Choice:
      break;
  }
  impossible();  // flattened away above
}

// The captures of the closures [begin, end) are joined (the last `count`
// results): when they are exactly one of those closures' own captures,
// that closure is the result; otherwise a new closure of them.
void Joiner::buildClosure(const Task& task) {
  const std::size_t base = results_.size() - task.count;
  for (std::uint32_t i = task.begin; i < task.end; ++i) {
    const ClosureValue& c = asClosure(entries_[i].value);
    bool own = true;
    for (std::uint32_t k = 0; k < task.count; ++k) own = own && results_[base + k] == c.captures()[k];
    if (own) {
      results_.resize(base);
      results_.emplace_back(&c);
      return;
    }
  }
  Rc<ClosureValue> c = ClosureValue::make(asClosure(entries_[task.begin].value).function, task.count);
  for (std::uint32_t k = task.count; k-- > 0;) c->captureSlot(k) = takeResult();
  results_.push_back(std::move(c));
}

}  // namespace varnel
