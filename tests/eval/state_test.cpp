// The store, the printer, and joining two paths into one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "bigint/bigint_text.h"
#include "eval/eval.h"
#include "eval/join.h"
#include "eval/primitives.h"
#include "helpers.h"
#include "tests/bigint/buffer_ops.h"

namespace varnel {
namespace {

using testing::alternativeCount;
using testing::intValue;
using testing::show;

// The store's in-place updates, applied to a copy: `state` itself, and
// every node it holds, stay as they were.
struct Allocation {
  ValuePtr location;
  EvalState state;
};
Allocation allocateLocation(const EvalState& state, ValuePtr value) {
  Allocation a{nullptr, state};
  a.location = allocateIn(a.state, std::move(value));
  return a;
}
EvalState updateLocation(const EvalState& state, std::int32_t location, ValuePtr value) {
  EvalState updated = state;
  storeValue(updated, location, std::move(value));
  return updated;
}

std::int32_t locationOf(const ValuePtr& v) {
  EXPECT_EQ(v->kind, ValueKind::Loc);
  return static_cast<const LocValue&>(*v).location;
}

// ---------------------------------------------------------------- store

TEST(Store, AllocatesNumbersInOrderAndLooksUp) {
  EvalState s;
  for (std::uint32_t i = 0; i < 100; ++i) {
    Allocation a = allocateLocation(s, intValue(i * 3));
    EXPECT_EQ(locationOf(a.location), static_cast<std::int32_t>(i));
    EXPECT_EQ(a.state.nextLocation, static_cast<std::int32_t>(i + 1));
    s = a.state;
  }
  for (std::int32_t i = 0; i < 100; ++i) EXPECT_EQ(show(lookupLocation(s, i)), std::to_string(i * 3));
  EXPECT_THROW(lookupLocation(s, 100), NotFound);
  EXPECT_THROW(lookupLocation(s, -1), NotFound);
  EXPECT_THROW(lookupLocation(EvalState{}, 0), NotFound);
  // Allocation starts at whatever counter the state has.
  Allocation late = allocateLocation(EvalState{40, s.store}, intValue(1));
  EXPECT_EQ(locationOf(late.location), 40);
  EXPECT_EQ(show(lookupLocation(late.state, 40)), "1");
  EXPECT_EQ(show(lookupLocation(late.state, 39)), "117");
}

// Every version stays valid and unchanged: a random mix of allocations and
// updates on random earlier versions, checked against copied std::maps.
TEST(Store, OldVersionsAreUntouchedByLaterUpdates) {
  std::mt19937 rng(7);
  struct Version {
    EvalState state;
    std::map<std::int32_t, std::uint32_t> model;
  };
  std::vector<Version> versions{{EvalState{}, {}}};
  for (int step = 0; step < 3000; ++step) {
    Version v = versions[rng() % versions.size()];
    const std::uint32_t x = rng() % 100000;
    if (v.model.empty() || rng() % 3 == 0) {
      Allocation a = allocateLocation(v.state, intValue(x));
      v.model[locationOf(a.location)] = x;
      v.state = a.state;
    } else {
      const auto loc = static_cast<std::int32_t>(rng() % v.model.size());
      v.state = updateLocation(v.state, loc, intValue(x));
      v.model[loc] = x;
    }
    versions.push_back(v);
  }
  for (const Version& v : versions) {
    EXPECT_EQ(v.state.nextLocation, static_cast<std::int32_t>(v.model.size()));
    for (const auto& [loc, x] : v.model) ASSERT_EQ(show(lookupLocation(v.state, loc)), std::to_string(x));
  }
}

// A state written in place (allocateIn, storeValue) changes no node that a
// snapshot taken earlier still holds, and copies nothing while it holds its
// nodes alone.
TEST(Store, WritesInPlaceLeaveEverySnapshotUntouched) {
  std::mt19937 rng(11);
  EvalState live;
  std::map<std::int32_t, std::uint32_t> model;
  struct Snapshot {
    EvalState state;
    std::map<std::int32_t, std::uint32_t> model;
  };
  std::vector<Snapshot> snapshots;
  for (int step = 0; step < 3000; ++step) {
    const std::uint32_t x = rng() % 100000;
    if (model.empty() || rng() % 4 == 0) {
      model[locationOf(allocateIn(live, intValue(x)))] = x;
    } else {
      const auto loc = static_cast<std::int32_t>(rng() % model.size());
      storeValue(live, loc, intValue(x));
      model[loc] = x;
    }
    if (rng() % 10 == 0) snapshots.push_back({live, model});
    // Every 500 steps the snapshots go, and the live state holds its nodes alone again.
    if (step % 500 == 499) snapshots.clear();
  }
  for (const Snapshot& v : snapshots) {
    EXPECT_EQ(v.state.nextLocation, static_cast<std::int32_t>(v.model.size()));
    for (const auto& [loc, x] : v.model) ASSERT_EQ(show(lookupLocation(v.state, loc)), std::to_string(x));
  }
  for (const auto& [loc, x] : model) ASSERT_EQ(show(lookupLocation(live, loc)), std::to_string(x));

  // Held alone, the root is kept through a write deep in the trie...
  snapshots.clear();
  const StoreNode* root = live.store.get();
  storeValue(live, 700, intValue(1));
  EXPECT_EQ(live.store.get(), root);
  // ...and copied, with the snapshot's value kept, once a snapshot holds it.
  const EvalState snapshot = live;
  storeValue(live, 700, intValue(2));
  EXPECT_NE(live.store.get(), root);
  EXPECT_EQ(show(lookupLocation(snapshot, 700)), "1");
  EXPECT_EQ(show(lookupLocation(live, 700)), "2");
  EXPECT_THROW(storeValue(live, -1, intValue(3)), NotFound);
  EXPECT_EQ(show(lookupLocation(live, 700)), "2");
}

TEST(Store, UpdateInsertsAMissingLocationAndKeepsTheCounter) {
  EvalState s = updateLocation(EvalState{}, 1000, intValue(5));
  EXPECT_EQ(s.nextLocation, 0);
  EXPECT_EQ(show(lookupLocation(s, 1000)), "5");
  // Positions on the way to 1000 exist in the trie but hold nothing.
  EXPECT_THROW(lookupLocation(s, 0), NotFound);
  EXPECT_THROW(lookupLocation(s, 499), NotFound);
  EXPECT_THROW(updateLocation(s, -3, intValue(1)), NotFound);
}

TEST(Store, AllocationFailsAtTheLargestLocationNumber) {
  EvalState full{INT_MAX, nullptr};
  EXPECT_THROW(allocateLocation(full, intValue(1)), Overflow);
  Allocation last = allocateLocation(EvalState{INT_MAX - 1, nullptr}, intValue(9));
  EXPECT_EQ(locationOf(last.location), INT_MAX - 1);
  EXPECT_EQ(show(lookupLocation(last.state, INT_MAX - 1)), "9");
  EXPECT_THROW(allocateLocation(last.state, intValue(1)), Overflow);
}

TyconPtr refTo(TyconPtr element) { return makeTycon(Label::Public, TyRef{std::move(element)}); }

TEST(Store, PrinterFollowsReferenceChainsByType) {
  Allocation inner = allocateLocation(EvalState{}, makeBool(0, true));
  Allocation outer = allocateLocation(inner.state, inner.location);
  EXPECT_EQ(show(outer.location, outer.state, *refTo(refTo(publicBool()))), "ref ref false");
  EXPECT_EQ(show(makeUnit()), "()");
  EXPECT_EQ(show(makeBool(0x80000000u, true)), "true");
  EXPECT_THROW(show(makeLoc(5), outer.state, *refTo(publicInt())), NotFound);
  // A value that does not fit the type is an internal failure.
  EXPECT_THROW(show(intValue(1), EvalState{}, *publicBool()), Fail);
}

// ---------------------------------------------------------------- join

// A closure of `function` with the given captures, as many as the
// function's captureCount says.
ValuePtr closure(const FunctionCode* function, std::vector<ValuePtr> captures) {
  EXPECT_EQ(function->captureCount, captures.size());
  Rc<ClosureValue> c = ClosureValue::make(function, function->captureCount);
  for (std::uint32_t i = 0; i < captures.size(); ++i) c->captureSlot(i) = captures[i];
  return c;
}

constexpr Mask kAll = ~Mask{0};

const Alternative& alternative(const ValuePtr& v, std::uint32_t i) {
  return static_cast<const ChoiceValue&>(*v).alternatives()[i];
}

TEST(Join, SelectsEveryWordByTheMask) {
  FunctionCode f;
  f.captureCount = 2;
  // 2^200 + 5 and 7: integers that differ in more than the low word.
  std::uint32_t big[BIGINT_WORDS] = {};
  bigint_init(big);
  bigint_set_word(big, 1);
  std::uint32_t shifted[BIGINT_WORDS];
  std::uint32_t two[BIGINT_WORDS];
  bigint_init(two);
  bigint_set_word(two, 2);
  for (int i = 0; i < 200; ++i) {
    testing::viaWide<bigwide_mul>(shifted, big, two);
    std::copy(shifted, shifted + BIGINT_WORDS, big);
  }
  const std::string bigText = bigintToDecimalVariableTime(big);
  EvalState thenState = allocateLocation(EvalState{}, makeInt(big)).state;
  thenState = allocateLocation(thenState, makeBool(1, true)).state;
  EvalState elseState = allocateLocation(EvalState{}, intValue(7)).state;
  elseState = allocateLocation(elseState, makeBool(0, true)).state;
  ValuePtr thenValue = closure(&f, {makeBool(0, true), makeInt(big)});
  ValuePtr elseValue = closure(&f, {makeBool(3, true), intValue(7)});
  Joiner joiner;
  for (Mask mask : {kAll, Mask{0}}) {
    const bool t = mask != 0;
    ValuePtr v = joiner.join(mask, thenValue, elseValue);
    ASSERT_EQ(v->kind, ValueKind::Closure);
    const auto& c = static_cast<const ClosureValue&>(*v);
    EXPECT_EQ(c.function, &f);
    ASSERT_EQ(c.captureCount(), 2u);
    EXPECT_EQ(show(c.captures()[0]), t ? "false" : "true") << mask;
    EXPECT_EQ(show(c.captures()[1]), t ? bigText : "7") << mask;
    const EvalState joined = joiner.join(mask, thenState, elseState);
    EXPECT_EQ(joined.nextLocation, 2);
    EXPECT_EQ(show(lookupLocation(joined, 0)), t ? bigText : "7") << mask;
    EXPECT_EQ(show(lookupLocation(joined, 1)), t ? "true" : "false") << mask;
  }
  // Parts both sides share come through as the very same nodes.
  EvalState shared = allocateLocation(EvalState{}, intValue(4)).state;
  EvalState left = allocateLocation(shared, intValue(1)).state;
  EvalState right = allocateLocation(shared, intValue(2)).state;
  ValuePtr same = intValue(6);
  EXPECT_EQ(joiner.join(kAll, same, same), same);
  const EvalState j = joiner.join(kAll, left, right);
  EXPECT_EQ(lookupLocation(j, 0), lookupLocation(shared, 0));
  EXPECT_EQ(show(lookupLocation(j, 1)), "1");
}

TEST(Join, WhatDoesNotMergeBecomesAChoiceInKeyOrder) {
  FunctionCode f, g;
  f.index = 0;
  g.index = 1;
  Joiner joiner;
  for (Mask m : {kAll, Mask{0}}) {
    struct Case {
      const char* name;
      ValuePtr whenTrue, whenFalse;
      ValueKind first, second;
    } cases[] = {
        {"two locations", makeLoc(4), makeLoc(3), ValueKind::Loc, ValueKind::Loc},
        {"two functions", closure(&g, {}), closure(&f, {}), ValueKind::Closure, ValueKind::Closure},
        {"two kinds", makeBool(1, true), intValue(2), ValueKind::Bool, ValueKind::Int},
        {"location and function", closure(&f, {}), makeLoc(0), ValueKind::Loc, ValueKind::Closure},
    };
    for (const Case& c : cases) {
      ValuePtr v = joiner.join(m, c.whenTrue, c.whenFalse);
      ASSERT_EQ(alternativeCount(v), 2u) << c.name;
      EXPECT_EQ(alternative(v, 0).value->kind, c.first) << c.name;
      EXPECT_EQ(alternative(v, 1).value->kind, c.second) << c.name;
      // Exactly the alternative the mask chose has the all-ones mask.
      const ValuePtr& selected = alternative(v, 0).mask == kAll ? alternative(v, 0).value : alternative(v, 1).value;
      EXPECT_EQ(alternative(v, 0).mask ^ alternative(v, 1).mask, kAll) << c.name;
      EXPECT_EQ(selected, m == kAll ? c.whenTrue : c.whenFalse) << c.name;
    }
  }
  // Joining a choice again merges alternatives of one key, ANDs the masks
  // of nested choices, and keeps the alternatives plain.
  for (Mask outer : {kAll, Mask{0}}) {
    for (Mask inner : {kAll, Mask{0}}) {
      ValuePtr locs = joiner.join(inner, makeLoc(3), makeLoc(4));
      ValuePtr v = joiner.join(outer, locs, makeLoc(3));
      ASSERT_EQ(alternativeCount(v), 2u);
      const std::int32_t expected = outer == kAll && inner == 0 ? 4 : 3;
      for (std::uint32_t i = 0; i < 2; ++i) {
        const auto& a = alternative(v, i);
        EXPECT_EQ(a.mask == kAll, locationOf(a.value) == expected);
      }
      // Integers on either side of a choice's integer alternative merge.
      ValuePtr mixed = joiner.join(inner, intValue(1), makeBool(0, true));
      ValuePtr merged = joiner.join(outer, mixed, intValue(2));
      ASSERT_EQ(alternativeCount(merged), 2u);
      const bool intSelected = outer == 0 || inner == kAll;
      EXPECT_EQ(alternative(merged, 1).mask == kAll, intSelected);
      EXPECT_EQ(alternative(merged, 0).mask == kAll, !intSelected);
      if (intSelected) {
        EXPECT_EQ(show(alternative(merged, 1).value), outer == kAll ? "1" : "2");
      }
    }
  }
}

TEST(Join, ReadsAndWritesTouchEveryCandidateCell) {
  Joiner joiner;
  EvalState s = allocateLocation(EvalState{}, intValue(10)).state;
  s = allocateLocation(s, intValue(20)).state;
  s = allocateLocation(s, intValue(30)).state;
  for (Mask m : {kAll, Mask{0}}) {
    ValuePtr target = joiner.join(m, makeLoc(0), makeLoc(2));
    EXPECT_EQ(show(joiner.read(s, *target)), m == kAll ? "10" : "30");
    EvalState w = s;
    joiner.write(w, *target, intValue(99));
    EXPECT_EQ(show(lookupLocation(w, 0)), m == kAll ? "99" : "10");
    EXPECT_EQ(show(lookupLocation(w, 1)), "20");
    EXPECT_EQ(show(lookupLocation(w, 2)), m == kAll ? "30" : "99");
    EXPECT_THROW(joiner.read(s, *joiner.join(m, makeLoc(0), makeLoc(7))), NotFound);
    EXPECT_THROW(joiner.read(s, *joiner.join(m, intValue(1), makeBool(1, true))), Fail);
  }
  // A cell only one side has keeps its value; the counter is the larger.
  EvalState grown = allocateLocation(s, intValue(40)).state;
  const EvalState j = joiner.join(0, grown, s);
  EXPECT_EQ(j.nextLocation, 4);
  EXPECT_EQ(show(lookupLocation(j, 3)), "40");
}

TEST(Join, PrinterReadsThroughChoicesToTheDepthItPrints) {
  Joiner joiner;
  FunctionCode f, g;
  g.index = 1;
  const TyconPtr arrow = makeTycon(Label::Public, TyArrow{publicInt(), publicInt(), Label::Public});
  for (Mask m1 : {kAll, Mask{0}}) {
    for (Mask m2 : {kAll, Mask{0}}) {
      // Cells: 0 holds 10, 1 holds 20, 2 refers to 0, 3 to 1, 4 to 0 or 1
      // (a choice), 5 and 6 hold functions of different code.
      EvalState s{};
      for (ValuePtr v : {intValue(10), intValue(20), makeLoc(0), makeLoc(1), joiner.join(m2, makeLoc(0), makeLoc(1)),
                         closure(&f, {}), closure(&g, {})}) {
        s = allocateLocation(s, std::move(v)).state;
      }
      const std::string inner = m2 ? "10" : "20";
      EXPECT_EQ(show(joiner.join(m1, makeLoc(2), makeLoc(3)), s, *refTo(refTo(publicInt()))),
                m1 ? "ref ref 10" : "ref ref 20");
      EXPECT_EQ(show(joiner.join(m1, makeLoc(4), makeLoc(3)), s, *refTo(refTo(publicInt()))),
                "ref ref " + (m1 ? inner : std::string("20")));
      EXPECT_EQ(show(joiner.join(m1, makeLoc(5), makeLoc(6)), s, *refTo(arrow)), "ref fn");
      EXPECT_THROW(show(joiner.join(m1, makeLoc(5), makeLoc(6)), s, *refTo(publicInt())), Fail);
      EXPECT_THROW(show(joiner.join(m1, makeLoc(0), makeLoc(9)), s, *refTo(publicInt())), NotFound);
    }
  }
}

TEST(Join, EqualityOfChoicesFollowsTheSelectedAlternatives) {
  Joiner joiner;
  FunctionCode f;
  auto payload = [](const ValuePtr& b) { return static_cast<const BoolValue&>(*b).payload != 0; };
  for (Mask m1 : {kAll, Mask{0}}) {
    for (Mask m2 : {kAll, Mask{0}}) {
      for (Mask m3 : {kAll, Mask{0}}) {
        // Cells 1, 3 or 5 against cells 3 or 4; a choice of an integer and
        // cell 3 against cell 3.
        const ValuePtr left = joiner.join(m1, makeLoc(1), joiner.join(m2, makeLoc(3), makeLoc(5)));
        const ValuePtr right = joiner.join(m3, makeLoc(3), makeLoc(4));
        const int l = m1 ? 1 : (m2 ? 3 : 5), r = m3 ? 3 : 4;
        EXPECT_EQ(payload(equality(*left, *right)), l == r) << l << " " << r;
        EXPECT_EQ(payload(equality(*right, *left)), l == r) << l << " " << r;
        const ValuePtr mixed = joiner.join(m1, makeLoc(3), intValue(1));
        EXPECT_EQ(payload(equality(*mixed, *makeLoc(3))), m1 != 0);
        EXPECT_FALSE(equality(*left, *right)->certain);
      }
    }
  }
  // Closures are incomparable even where their functions differ.
  FunctionCode g;
  g.index = 1;
  const ValuePtr functions = joiner.join(kAll, closure(&f, {}), closure(&g, {}));
  EXPECT_THROW(equality(*functions, *closure(&g, {})), Fail);
  EXPECT_THROW(equality(*joiner.join(kAll, intValue(1), makeLoc(2)), *makeUnit()), Fail);
}

TEST(Join, EachSharedNodeIsJoinedOnceAndSidesAreReused) {
  FunctionCode f, leaf;
  f.captureCount = 2;
  leaf.captureCount = 1;
  // Two closure graphs of depth 64 in which every level captures the level
  // below twice: 2^64 paths, 65 nodes each. Joined path by path this would
  // never end; joined once per node it is immediate, and the result shares
  // as the inputs did.
  auto graph = [&f, &leaf](std::uint32_t bottom) {
    ValuePtr level = closure(&leaf, {intValue(bottom)});
    for (int i = 0; i < 64; ++i) level = closure(&f, {level, level});
    return level;
  };
  const ValuePtr a = graph(1);
  const ValuePtr b = graph(2);
  Joiner joiner;
  for (Mask m : {kAll, Mask{0}}) {
    const ValuePtr joined = joiner.join(m, a, b);
    const Value* node = joined.get();
    for (int i = 0; i < 64; ++i) {
      const auto& c = static_cast<const ClosureValue&>(*node);
      ASSERT_EQ(c.captures()[0], c.captures()[1]) << i;
      EXPECT_FALSE(c.certain);
      node = c.captures()[0].get();
    }
    EXPECT_EQ(show(static_cast<const ClosureValue&>(*node).captures()[0]), m == kAll ? "1" : "2");
  }
  // Closures of one function whose captures are the same nodes: the join is
  // the then side's node itself, at every level, whatever the mask, and so
  // is a store node whose cells are.
  const ValuePtr x = intValue(3), y = intValue(4);
  const ValuePtr c1 = closure(&f, {x, y}), c2 = closure(&f, {x, y});
  const ValuePtr outer1 = closure(&f, {c1, x}), outer2 = closure(&f, {c2, x});
  const EvalState s1 = allocateLocation(allocateLocation(EvalState{}, x).state, c1).state;
  const EvalState s2 = allocateLocation(allocateLocation(EvalState{}, x).state, c1).state;
  ASSERT_NE(s1.store, s2.store);
  for (Mask m : {kAll, Mask{0}}) {
    EXPECT_EQ(joiner.join(m, c1, c2), c1);
    EXPECT_EQ(joiner.join(m, outer1, outer2), outer1);
    EXPECT_EQ(joiner.join(m, s1, s2).store, s1.store);
    // Equal words in different nodes are still merged under the mask.
    const ValuePtr merged = joiner.join(m, closure(&leaf, {intValue(3)}), closure(&leaf, {intValue(3)}));
    EXPECT_FALSE(merged->certain);
    EXPECT_EQ(show(static_cast<const ClosureValue&>(*merged).captures()[0]), "3");
  }
}

}  // namespace
}  // namespace varnel
