// The store, the outcome tree and its resolution, and the joining of two
// paths by shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "eval/eval.h"
#include "eval/merge.h"
#include "helpers.h"

namespace varnel {
namespace {

using testing::intValue;
using testing::show;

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

TEST(Store, PrinterFollowsReferenceChains) {
  Allocation inner = allocateLocation(EvalState{}, makeBool(0));
  Allocation outer = allocateLocation(inner.state, inner.location);
  EXPECT_EQ(show(outer.location, outer.state), "ref ref false");
  EXPECT_EQ(show(makeUnit()), "()");
  EXPECT_EQ(show(makeBool(0x80000000u)), "true");
  EXPECT_THROW(show(makeLoc(5), outer.state), NotFound);
}

// ---------------------------------------------------------------- resolve

OutcomePtr leaf(std::uint32_t n, std::int32_t next = 0) {
  return OutcomePtr(new Leaf(intValue(n), EvalState{next, nullptr}));
}
OutcomePtr leaf(ValuePtr v, const EvalState& s) { return OutcomePtr(new Leaf(std::move(v), s)); }
OutcomePtr branch(std::uint32_t sel, OutcomePtr whenFalse, OutcomePtr whenTrue) {
  const std::int32_t next = std::max(whenFalse->nextLocation, whenTrue->nextLocation);
  return OutcomePtr(new Branch(sel, next, std::move(whenFalse), std::move(whenTrue)));
}

TEST(Resolve, FollowsEverySelectorOnThePath) {
  // Any non-zero payload selects whenTrue, including the top bit alone.
  struct Case {
    std::uint32_t outer, inner;
    std::string expected;
  } cases[] = {{1, 1, "4"}, {1, 0, "3"}, {0, 1, "2"}, {0, 0, "1"}, {0x80000000u, 7, "4"}, {0, 0xffffffffu, "2"}};
  for (const Case& c : cases) {
    OutcomePtr t = branch(c.outer, branch(c.inner, leaf(1, 11), leaf(2, 12)),
                          branch(c.inner, leaf(3, 13), leaf(4, 14)));
    Resolved r = resolveOutcome(t);
    EXPECT_EQ(show(r.value), c.expected) << c.outer << " " << c.inner;
    EXPECT_EQ(r.state.nextLocation, 10 + std::stoi(c.expected));
  }
}

TEST(Resolve, ReturnsTheSelectedLeafsStore) {
  Allocation a = allocateLocation(EvalState{}, intValue(10));
  EvalState thenState = updateLocation(a.state, 0, intValue(20));
  Resolved t = resolveOutcome(branch(1, leaf(a.location, a.state), leaf(a.location, thenState)));
  EXPECT_EQ(show(t.value, t.state), "ref 20");
  Resolved f = resolveOutcome(branch(0, leaf(a.location, a.state), leaf(a.location, thenState)));
  EXPECT_EQ(show(f.value, f.state), "ref 10");
  // A leaf with the empty store resolves to the empty store.
  Resolved empty = resolveOutcome(branch(0, leaf(3), leaf(a.location, thenState)));
  EXPECT_FALSE(empty.state.store);
}

// The result must stay valid after the tree is dropped, and copies must
// count normally (the sanitizer build catches a wrong count).
TEST(Resolve, ResultOutlivesTheTreeAndCopiesSafely) {
  std::optional<Resolved> copy;
  {
    EvalState s = allocateLocation(EvalState{}, intValue(8)).state;
    Resolved r = resolveOutcome(branch(0, leaf(intValue(5), s), leaf(6)));
    copy.emplace(r);
    Resolved second = r;
    EXPECT_EQ(show(second.value), "5");
  }
  EXPECT_EQ(show(copy->value), "5");
  EXPECT_EQ(show(lookupLocation(copy->state, 0)), "8");
}

TEST(Resolve, WalksAVeryDeepTree) {
  // A chain 200000 branches deep; only the innermost true side is selected.
  const int depth = 200000;
  OutcomePtr t = leaf(999);
  for (int i = 0; i < depth; ++i) t = branch(1, leaf(static_cast<std::uint32_t>(i)), std::move(t));
  EXPECT_EQ(show(resolveOutcome(t).value), "999");
  t = branch(0, leaf(123), std::move(t));
  EXPECT_EQ(show(resolveOutcome(t).value), "123");
}

// ---------------------------------------------------------------- join

// A closure of `function` with the given captures.
ValuePtr closure(const FunctionCode* function, std::vector<ValuePtr> captures) {
  Rc<ClosureValue> c = ClosureValue::make(function, static_cast<std::uint32_t>(captures.size()));
  for (std::uint32_t i = 0; i < captures.size(); ++i) c->captureSlot(i) = captures[i];
  return c;
}

TEST(Join, ShapeIsKindsLocationsFunctionsAndStorePositions) {
  const FunctionCode f, g;
  EvalState one = allocateLocation(EvalState{}, intValue(1)).state;
  EvalState oneOther = allocateLocation(EvalState{}, intValue(2)).state;
  EvalState oneBool = allocateLocation(EvalState{}, makeBool(1)).state;
  EvalState two = allocateLocation(one, intValue(1)).state;
  EvalState far = updateLocation(EvalState{}, 5, intValue(1));
  struct Case {
    const char* name;
    ValuePtr a;
    StorePtr as;
    ValuePtr b;
    StorePtr bs;
    bool agree;
  } cases[] = {
      {"different integers", intValue(1), nullptr, intValue(2), nullptr, true},
      {"different booleans", makeBool(0), nullptr, makeBool(1), nullptr, true},
      {"kinds differ", intValue(1), nullptr, makeBool(1), nullptr, false},
      {"one location", makeLoc(3), nullptr, makeLoc(3), nullptr, true},
      {"two locations", makeLoc(3), nullptr, makeLoc(4), nullptr, false},
      {"one function, captures differ in value", closure(&f, {intValue(1)}), nullptr, closure(&f, {intValue(9)}),
       nullptr, true},
      {"one function, captured kinds differ", closure(&f, {intValue(1)}), nullptr, closure(&f, {makeUnit()}),
       nullptr, false},
      {"one function, captured cells differ", closure(&f, {makeLoc(0)}), nullptr, closure(&f, {makeLoc(1)}),
       nullptr, false},
      {"two functions", closure(&f, {}), nullptr, closure(&g, {}), nullptr, false},
      {"stores with different contents", makeUnit(), one.store, makeUnit(), oneOther.store, true},
      {"stored kinds differ", makeUnit(), one.store, makeUnit(), oneBool.store, false},
      {"one store larger", makeUnit(), one.store, makeUnit(), two.store, false},
      {"empty and non-empty store", makeUnit(), nullptr, makeUnit(), one.store, false},
      {"filled and empty positions", makeUnit(), two.store, makeUnit(), far.store, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapesAgree(c.a, c.as, c.b, c.bs), c.agree) << c.name;
    EXPECT_EQ(shapesAgree(c.b, c.bs, c.a, c.as), c.agree) << c.name << " (swapped)";
  }
}

TEST(Join, SelectsEveryWordByThePayload) {
  const FunctionCode f;
  // 2^200 + 5 and 7: integers that differ in more than the low word.
  std::uint32_t big[BIGINT_WORDS] = {};
  bigint_init(big);
  bigint_set_word(big, 1);
  std::uint32_t shifted[BIGINT_WORDS];
  std::uint32_t two[BIGINT_WORDS];
  bigint_init(two);
  bigint_set_word(two, 2);
  for (int i = 0; i < 200; ++i) {
    bigint_mul(shifted, big, two);
    std::copy(shifted, shifted + BIGINT_WORDS, big);
  }
  const std::string bigText = bigintToString(big);
  EvalState thenState = allocateLocation(EvalState{}, makeInt(big)).state;
  thenState = allocateLocation(thenState, makeBool(1)).state;
  EvalState elseState = allocateLocation(EvalState{}, intValue(7)).state;
  elseState = allocateLocation(elseState, makeBool(0)).state;
  ValuePtr thenValue = closure(&f, {makeBool(0), makeInt(big)});
  ValuePtr elseValue = closure(&f, {makeBool(3), intValue(7)});
  ASSERT_TRUE(shapesAgree(thenValue, thenState.store, elseValue, elseState.store));
  for (std::uint32_t payload : {1u, 0u, 0x80000000u, 0xffffffffu}) {
    const bool t = payload != 0;
    Joined j = joinSides(payload, thenValue, thenState.store, elseValue, elseState.store);
    ASSERT_EQ(j.value->kind, ValueKind::Closure);
    const auto& c = static_cast<const ClosureValue&>(*j.value);
    EXPECT_EQ(c.function, &f);
    ASSERT_EQ(c.count, 2u);
    EXPECT_EQ(show(c.captures()[0]), t ? "false" : "true") << payload;
    EXPECT_EQ(show(c.captures()[1]), t ? bigText : "7") << payload;
    const EvalState joined{2, j.store};
    EXPECT_EQ(show(lookupLocation(joined, 0)), t ? bigText : "7") << payload;
    EXPECT_EQ(show(lookupLocation(joined, 1)), t ? "true" : "false") << payload;
  }
  // Parts both sides share come through as the very same nodes.
  EvalState shared = allocateLocation(EvalState{}, intValue(4)).state;
  EvalState left = allocateLocation(shared, intValue(1)).state;
  EvalState right = allocateLocation(shared, intValue(2)).state;
  ValuePtr same = intValue(6);
  Joined j = joinSides(1, same, left.store, same, right.store);
  EXPECT_EQ(j.value, same);
  EXPECT_EQ(lookupLocation(EvalState{2, j.store}, 0), lookupLocation(shared, 0));
  EXPECT_EQ(show(lookupLocation(EvalState{2, j.store}, 1)), "1");
}

}  // namespace
}  // namespace varnel
