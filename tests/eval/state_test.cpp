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

std::int32_t locationOf(const ValuePtr& v) {
  EXPECT_EQ(v->kind, ValueKind::Loc);
  return static_cast<const LocValue&>(*v).location;
}

// A state whose cells 0 .. values.size() - 1 hold `values`.
EvalState stateOf(std::initializer_list<ValuePtr> values) {
  EvalState s;
  for (const ValuePtr& v : values) s.allocate(v);
  return s;
}

constexpr Mask kAll = ~Mask{0};

// ---------------------------------------------------------------- store

TEST(Store, AllocatesNumbersInOrderAndReads) {
  EvalState s;
  // Enough cells to cross several of the store's chunks.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(locationOf(s.allocate(intValue(i * 3))), static_cast<std::int32_t>(i));
    EXPECT_EQ(s.nextLocation(), static_cast<std::int32_t>(i + 1));
  }
  for (std::int32_t i = 0; i < 1000; ++i) ASSERT_EQ(show(s.read(i)), std::to_string(i * 3));
  s.write(999, intValue(5));
  EXPECT_EQ(show(s.read(999)), "5");
  for (std::int32_t missing : {1000, 5000, -1, INT_MIN}) EXPECT_THROW(s.read(missing), NotFound) << missing;
  EXPECT_THROW(EvalState{}.read(0), NotFound);
  EXPECT_THROW(s.write(-3, intValue(1)), NotFound);
  EXPECT_EQ(show(s.read(999)), "5");

  // A write may insert a location the counter has not reached; the counter
  // stays, and the locations below stay missing.
  EvalState far;
  far.write(1000, intValue(5));
  EXPECT_EQ(far.nextLocation(), 0);
  EXPECT_EQ(show(far.read(1000)), "5");
  EXPECT_THROW(far.read(0), NotFound);
  EXPECT_THROW(far.read(999), NotFound);

  // Allocation starts at the counter the state has, and fails, changing
  // nothing, at the largest location number.
  EvalState late(40);
  EXPECT_EQ(locationOf(late.allocate(intValue(1))), 40);
  EXPECT_EQ(show(late.read(40)), "1");
  EvalState full(INT_MAX);
  EXPECT_THROW(full.allocate(intValue(1)), Overflow);
  EXPECT_EQ(full.nextLocation(), INT_MAX);
}

// The ends of a split as the machine joins them: the set-aside side is the
// then side (an `if`), or the alternatives before (a call of a choice).
struct Ends {
  Joiner& joiner;
  EvalState& state;
  // An `if`: `thenSide` and `elseSide` run from the same state, and the
  // ends are joined under `mask`; returns the joined value.
  template <class Then, class Else>
  ValuePtr join(Mask mask, Then thenSide, Else elseSide) {
    state.openSplit();
    ValuePtr thenValue = thenSide();
    state.setAside();
    ValuePtr value = elseSide();
    joiner.joinEnds(mask, thenValue, value, state, true);
    state.closeSplit(true);
    return value;
  }
};

// Each case: what the two sides of an `if` do to a store whose cells 0 and
// 1 hold 10 and 20, and what cells 0 .. 3 and the counter are after the
// join, under the all-ones mask (then) and the zero one (else). "-" is a
// missing cell.
TEST(Split, JoinsEveryCellEitherSideWroteAndNothingElse) {
  using Side = void (*)(EvalState&);
  struct Case {
    const char* name;
    Side thenSide, elseSide;
    const char* whenThen[4];
    const char* whenElse[4];
    std::int32_t next;
  } cases[] = {
      {"nothing written", [](EvalState&) {}, [](EvalState&) {}, {"10", "20", "-", "-"}, {"10", "20", "-", "-"}, 2},
      {"both write one cell",
       [](EvalState& s) { s.write(0, intValue(1)); },
       [](EvalState& s) { s.write(0, intValue(2)); },
       {"1", "20", "-", "-"},
       {"2", "20", "-", "-"},
       2},
      {"then side only",
       [](EvalState& s) { s.write(1, intValue(1)); },
       [](EvalState&) {},
       {"10", "1", "-", "-"},
       {"10", "20", "-", "-"},
       2},
      {"else side only",
       [](EvalState&) {},
       [](EvalState& s) { s.write(1, intValue(2)); },
       {"10", "20", "-", "-"},
       {"10", "2", "-", "-"},
       2},
      {"each side its own cell, twice",
       [](EvalState& s) {
         s.write(0, intValue(1));
         s.write(0, intValue(3));
       },
       [](EvalState& s) {
         s.write(1, intValue(2));
         s.write(1, intValue(4));
       },
       {"3", "20", "-", "-"},
       {"10", "4", "-", "-"},
       2},
      // A cell only one side allocated keeps that side's value; the counter
      // is the larger of the two.
      {"then side allocates",
       [](EvalState& s) {
         s.allocate(intValue(7));
         s.allocate(intValue(8));
       },
       [](EvalState&) {},
       {"10", "20", "7", "8"},
       {"10", "20", "7", "8"},
       4},
      {"both allocate, then side more",
       [](EvalState& s) {
         s.allocate(intValue(7));
         s.allocate(intValue(8));
         s.write(2, intValue(9));
       },
       [](EvalState& s) { s.allocate(intValue(6)); },
       {"10", "20", "9", "8"},
       {"10", "20", "6", "8"},
       4},
      // Different kinds in one cell: a choice whatever the mask.
      {"else side allocates and stores its location",
       [](EvalState&) {},
       [](EvalState& s) {
         s.write(0, s.allocate(intValue(5)));
         s.write(2, intValue(6));
       },
       {"choice", "20", "6", "-"},
       {"choice", "20", "6", "-"},
       3},
  };
  Joiner joiner;
  for (const Case& c : cases) {
    for (Mask mask : {kAll, Mask{0}}) {
      EvalState s = stateOf({intValue(10), intValue(20)});
      Ends ends{joiner, s};
      const ValuePtr v = ends.join(
          mask,
          [&] {
            c.thenSide(s);
            return intValue(100);
          },
          [&] {
            c.elseSide(s);
            return intValue(200);
          });
      EXPECT_EQ(show(v), mask ? "100" : "200") << c.name;
      EXPECT_EQ(s.nextLocation(), c.next) << c.name;
      for (std::int32_t i = 0; i < 4; ++i) {
        const std::string expected = (mask ? c.whenThen : c.whenElse)[i];
        if (expected == "-") {
          EXPECT_THROW(s.read(i), NotFound) << c.name << " cell " << i;
        } else if (expected == "choice") {
          EXPECT_EQ(s.read(i)->kind, ValueKind::Choice) << c.name << " cell " << i;
        } else {
          EXPECT_EQ(show(s.read(i)), expected) << c.name << " cell " << i << " mask " << mask;
        }
      }
    }
  }
}

// Splits inside splits, a write through a choice of locations inside a
// side, and a split that selects a side without joining.
TEST(Split, NestedSplitsHandTheirCellsToTheSideAround) {
  Joiner joiner;
  for (Mask outer : {kAll, Mask{0}}) {
    for (Mask inner : {kAll, Mask{0}}) {
      EvalState s = stateOf({intValue(10), intValue(20), intValue(30)});
      Ends ends{joiner, s};
      ends.join(
          outer,
          [&] {
            s.write(0, intValue(1));  // saved by the outer then side first
            ends.join(
                inner,
                [&] {
                  s.write(0, intValue(2));
                  s.write(1, intValue(3));
                  return makeUnit();
                },
                [&] {
                  s.allocate(intValue(4));  // cell 3
                  return makeUnit();
                });
            return makeUnit();
          },
          [&] {
            // Cell 0 or 2, chosen under `inner`: both are written.
            joiner.write(s, *joiner.join(inner, makeLoc(0), makeLoc(2)), intValue(5));
            return makeUnit();
          });
      const char* name = outer ? (inner ? "then/then" : "then/else") : (inner ? "else/then" : "else/else");
      EXPECT_EQ(s.nextLocation(), 4) << name;
      EXPECT_EQ(show(s.read(0)), outer ? (inner ? "2" : "1") : (inner ? "5" : "10")) << name;
      EXPECT_EQ(show(s.read(1)), outer && inner ? "3" : "20") << name;
      EXPECT_EQ(show(s.read(2)), outer || inner ? "30" : "5") << name;
      EXPECT_EQ(show(s.read(3)), "4") << name;
    }
  }
  // A split that keeps one side: its cells, and the larger counter.
  for (bool keepThen : {true, false}) {
    EvalState s = stateOf({intValue(10), intValue(20)});
    s.openSplit();
    s.write(0, intValue(1));
    s.allocate(intValue(7));
    s.setAside();
    EXPECT_EQ(show(s.read(0)), "10");
    EXPECT_THROW(s.read(2), NotFound);
    s.write(1, intValue(2));
    s.closeSplit(keepThen);
    EXPECT_EQ(s.nextLocation(), 3);
    EXPECT_EQ(show(s.read(0)), keepThen ? "1" : "10");
    EXPECT_EQ(show(s.read(1)), keepThen ? "20" : "2");
    if (keepThen) {
      EXPECT_EQ(show(s.read(2)), "7");
    } else {
      EXPECT_THROW(s.read(2), NotFound);
    }
  }
}

// Random programs of writes, allocations and splits nested up to six deep
// (`if`s joined or selecting, and calls of a choice of three), against a
// model that copies a map at every split. Some values are shared with the
// test, which must never see them change: a node held elsewhere is never
// joined in place.
TEST(Split, AgreesWithCopiedStoresOnRandomPrograms) {
  using Model = std::map<std::int32_t, std::uint32_t>;
  struct Pending {
    Model start;
    std::int32_t startNext;
    std::optional<Model> setAside;  // what the sides before joined to
    std::int32_t largest;
    int sides;  // 2 for an `if`, 3 for a choice
    int ran = 0;
    bool selects;
  };
  Joiner joiner;
  std::vector<std::pair<ValuePtr, std::uint32_t>> shared;
  for (std::uint32_t n = 0; n < 8; ++n) shared.push_back({intValue(1000 + n), 1000 + n});
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    EvalState s;
    Model model;
    std::int32_t next = 0;
    std::vector<Pending> pending;
    auto joinModels = [](Mask mask, const Model& whenTrue, const Model& whenFalse) {
      Model joined = whenFalse;
      for (const auto& [loc, x] : whenTrue) {
        if (mask != 0 || !whenFalse.count(loc)) joined[loc] = x;
      }
      return joined;
    };
    for (int step = 0; step < 600; ++step) {
      const unsigned op = rng() % 10;
      const std::uint32_t x = rng() % 1000;
      if (op < 3 && !model.empty()) {
        const auto loc = static_cast<std::int32_t>(rng() % next);
        if (!model.count(loc)) continue;
        if (rng() % 4 == 0) {
          const auto& [node, value] = shared[rng() % shared.size()];
          s.write(loc, node);
          model[loc] = value;
        } else {
          s.write(loc, intValue(x));
          model[loc] = x;
        }
      } else if (op < 5) {
        model[locationOf(s.allocate(intValue(x)))] = x;
        ++next;
      } else if (op < 7 && pending.size() < 6) {
        pending.push_back({model, next, std::nullopt, next, rng() % 3 == 0 ? 3 : 2, 0, rng() % 4 == 0});
        s.openSplit();
      } else if (!pending.empty()) {
        // The running side ends.
        Pending& p = pending.back();
        const Mask mask = rng() % 2 ? kAll : 0;
        p.largest = std::max(p.largest, next);
        ++p.ran;
        if (p.sides == 2 && p.ran == 1) {
          p.setAside = model;
          s.setAside();
        } else if (p.sides == 2 && p.selects) {
          const bool keepThen = mask != 0;
          s.closeSplit(keepThen);
          if (keepThen) model = *p.setAside;
        } else if (p.sides == 2) {
          ValuePtr value = intValue(2);
          joiner.joinEnds(mask, intValue(1), value, s, true);
          EXPECT_EQ(show(value), mask ? "1" : "2");
          s.closeSplit(true);
          model = joinModels(mask, *p.setAside, model);
        } else if (p.ran == 1) {
          p.setAside = model;
          s.setAside();
        } else {
          // Alternative p.ran - 1 joins the ones before under its mask.
          ValuePtr value = intValue(2);
          joiner.joinEnds(mask, intValue(1), value, s, false);
          EXPECT_EQ(show(value), mask ? "1" : "2");
          p.setAside = joinModels(mask, model, *p.setAside);
          if (p.ran == p.sides) {
            s.closeSplit(true);
            model = *p.setAside;
          }
        }
        if (p.ran == 1 || (p.sides == 3 && p.ran < p.sides)) {
          model = p.start;
          next = p.startNext;
          ASSERT_EQ(s.nextLocation(), next);
        } else {
          next = std::max(p.largest, next);
          pending.pop_back();
        }
      }
      ASSERT_EQ(s.nextLocation(), next) << "seed " << seed << " step " << step;
      for (std::int32_t loc = 0; loc < next; ++loc) {
        if (model.count(loc)) {
          ASSERT_EQ(show(s.read(loc)), std::to_string(model[loc])) << "seed " << seed << " step " << step;
        } else {
          ASSERT_THROW(s.read(loc), NotFound) << "seed " << seed << " step " << step;
        }
      }
    }
  }
  for (const auto& [node, value] : shared) EXPECT_EQ(show(node), std::to_string(value));
}

TyconPtr refTo(TyconPtr element) { return makeTycon(Label::Public, TyRef{std::move(element)}); }

TEST(Store, PrinterFollowsReferenceChainsByType) {
  EvalState s;
  const ValuePtr inner = s.allocate(makeBool(0, true));
  const ValuePtr outer = s.allocate(inner);
  EXPECT_EQ(show(outer, s, *refTo(refTo(publicBool()))), "ref ref false");
  EXPECT_EQ(show(makeUnit()), "()");
  EXPECT_EQ(show(makeBool(0x80000000u, true)), "true");
  EXPECT_THROW(show(makeLoc(5), s, *refTo(publicInt())), NotFound);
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
    // The same words in cells the two sides allocated.
    EvalState joined;
    Ends ends{joiner, joined};
    ends.join(
        mask,
        [&] {
          joined.allocate(makeInt(big));
          joined.allocate(makeBool(1, true));
          return makeUnit();
        },
        [&] {
          joined.allocate(intValue(7));
          joined.allocate(makeBool(0, true));
          return makeUnit();
        });
    EXPECT_EQ(joined.nextLocation(), 2);
    EXPECT_EQ(show(joined.read(0)), t ? bigText : "7") << mask;
    EXPECT_EQ(show(joined.read(1)), t ? "true" : "false") << mask;
  }
  ValuePtr same = intValue(6);
  EXPECT_EQ(joiner.join(kAll, same, same), same);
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
  for (Mask m : {kAll, Mask{0}}) {
    EvalState s = stateOf({intValue(10), intValue(20), intValue(30)});
    ValuePtr target = joiner.join(m, makeLoc(0), makeLoc(2));
    EXPECT_EQ(show(joiner.read(s, *target)), m == kAll ? "10" : "30");
    EXPECT_THROW(joiner.read(s, *joiner.join(m, makeLoc(0), makeLoc(7))), NotFound);
    EXPECT_THROW(joiner.read(s, *joiner.join(m, intValue(1), makeBool(1, true))), Fail);
    joiner.write(s, *target, intValue(99));
    EXPECT_EQ(show(s.read(0)), m == kAll ? "99" : "10");
    EXPECT_EQ(show(s.read(1)), "20");
    EXPECT_EQ(show(s.read(2)), m == kAll ? "30" : "99");
  }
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
      const EvalState s = stateOf({intValue(10), intValue(20), makeLoc(0), makeLoc(1),
                                   joiner.join(m2, makeLoc(0), makeLoc(1)), closure(&f, {}), closure(&g, {})});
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
  // the then side's node itself, at every level, whatever the mask.
  const ValuePtr x = intValue(3), y = intValue(4);
  const ValuePtr c1 = closure(&f, {x, y}), c2 = closure(&f, {x, y});
  const ValuePtr outer1 = closure(&f, {c1, x}), outer2 = closure(&f, {c2, x});
  for (Mask m : {kAll, Mask{0}}) {
    EXPECT_EQ(joiner.join(m, c1, c2), c1);
    EXPECT_EQ(joiner.join(m, outer1, outer2), outer1);
    // Equal words in different nodes are still merged under the mask.
    const ValuePtr merged = joiner.join(m, closure(&leaf, {intValue(3)}), closure(&leaf, {intValue(3)}));
    EXPECT_FALSE(merged->certain);
    EXPECT_EQ(show(static_cast<const ClosureValue&>(*merged).captures()[0]), "3");
  }
  // The value and the cells of one split are joined under one memo: a
  // capture reached from both is joined once, into one node.
  for (Mask m : {kAll, Mask{0}}) {
    EvalState s = stateOf({intValue(0)});
    const ValuePtr t = closure(&leaf, {intValue(1)}), e = closure(&leaf, {intValue(2)});
    Ends ends{joiner, s};
    const ValuePtr v = ends.join(
        m,
        [&] {
          s.write(0, t);
          return t;
        },
        [&] {
          s.write(0, e);
          return e;
        });
    const ValuePtr& capture = static_cast<const ClosureValue&>(*v).captures()[0];
    EXPECT_EQ(static_cast<const ClosureValue&>(*s.read(0)).captures()[0], capture);
    EXPECT_EQ(show(capture), m ? "1" : "2");
  }
}

}  // namespace
}  // namespace varnel
