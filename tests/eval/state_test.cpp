// The per-path state, the outcome tree and its resolution.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "helpers.h"
#include "base/errors.h"

namespace varnel {
namespace {

using testing::num;
using testing::show;

std::string text(const TermPtr& v) { return show(v, EvalState{}); }

TEST(Store, AllocateNumbersDenselyAndLooksUp) {
  EvalState s;
  std::vector<TermPtr> locs;
  for (std::uint32_t i = 0; i < 100; ++i) {
    Allocation a = allocateLocation(s, num(i * 3));
    ASSERT_EQ(a.location->kind, TermKind::Loc);
    EXPECT_EQ(a.location.as<Loc>()->location, static_cast<std::int32_t>(i));
    EXPECT_EQ(a.state.nextLocation, static_cast<std::int32_t>(i + 1));
    s = a.state;
  }
  for (std::int32_t i = 0; i < 100; ++i) EXPECT_EQ(text(lookupLocation(s, i)), std::to_string(i * 3));
  EXPECT_THROW(lookupLocation(s, 100), NotFound);
  EXPECT_THROW(lookupLocation(s, -1), NotFound);
  EXPECT_THROW(lookupLocation(EvalState{}, 0), NotFound);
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
      Allocation a = allocateLocation(v.state, num(x));
      v.model[a.location.as<Loc>()->location] = x;
      v.state = a.state;
    } else {
      const auto loc = static_cast<std::int32_t>(rng() % v.model.size());
      v.state = updateLocation(v.state, loc, num(x));
      v.model[loc] = x;
    }
    versions.push_back(v);
  }
  for (const Version& v : versions) {
    EXPECT_EQ(v.state.nextLocation, static_cast<std::int32_t>(v.model.size()));
    for (const auto& [loc, x] : v.model) ASSERT_EQ(text(lookupLocation(v.state, loc)), std::to_string(x));
  }
}

TEST(Store, UpdateInsertsAMissingLocationAndKeepsTheCounter) {
  EvalState s = updateLocation(EvalState{}, 1000, num(5));
  EXPECT_EQ(s.nextLocation, 0);
  EXPECT_EQ(text(lookupLocation(s, 1000)), "5");
  // Positions on the way to 1000 exist in the trie but hold nothing.
  EXPECT_THROW(lookupLocation(s, 0), NotFound);
  EXPECT_THROW(lookupLocation(s, 499), NotFound);
  EXPECT_THROW(updateLocation(s, -3, num(1)), NotFound);
}

TEST(Store, AllocationFailsAtTheLargestLocationNumber) {
  EvalState full{INT_MAX, nullptr};
  EXPECT_THROW(allocateLocation(full, num(1)), Overflow);
  Allocation last = allocateLocation(EvalState{INT_MAX - 1, nullptr}, num(9));
  EXPECT_EQ(last.location.as<Loc>()->location, INT_MAX - 1);
  EXPECT_EQ(text(lookupLocation(last.state, INT_MAX - 1)), "9");
  EXPECT_THROW(allocateLocation(last.state, num(1)), Overflow);
}

OutcomePtr leaf(std::uint32_t n, std::int32_t next = 0) { return pure(num(n), EvalState{next, nullptr}); }
OutcomePtr branch(std::uint32_t sel, OutcomePtr whenFalse, OutcomePtr whenTrue) {
  return OutcomePtr(new Branch(sel, std::move(whenFalse), std::move(whenTrue)));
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
    EXPECT_EQ(text(r.value), c.expected) << c.outer << " " << c.inner;
    EXPECT_EQ(r.state.nextLocation, 10 + std::stoi(c.expected));
  }
}

TEST(Resolve, ReturnsTheSelectedLeafsStore) {
  Allocation a = allocateLocation(EvalState{}, num(10));
  EvalState thenState = updateLocation(a.state, 0, num(20));
  OutcomePtr t = branch(1, pure(a.location, a.state), pure(a.location, thenState));
  Resolved r = resolveOutcome(t);
  EXPECT_EQ(show(r.value, r.state), "ref 20");
  Resolved f = resolveOutcome(branch(0, pure(a.location, a.state), pure(a.location, thenState)));
  EXPECT_EQ(show(f.value, f.state), "ref 10");
}

// The result must stay valid after the tree is dropped, and copies must
// count normally (the sanitizer build catches a wrong count).
TEST(Resolve, ResultOutlivesTheTreeAndCopiesSafely) {
  std::optional<Resolved> copy;
  {
    EvalState s = allocateLocation(EvalState{}, num(8)).state;
    Resolved r = resolveOutcome(branch(0, pure(num(5), s), leaf(6)));
    copy.emplace(r);
    Resolved second = r;
    EXPECT_EQ(text(second.value), "5");
  }
  EXPECT_EQ(text(copy->value), "5");
  EXPECT_EQ(text(lookupLocation(copy->state, 0)), "8");
}

TEST(Resolve, WalksAVeryDeepTree) {
  // A chain 200000 branches deep; only the innermost true side is selected.
  const int depth = 200000;
  OutcomePtr t = leaf(999);
  for (int i = 0; i < depth; ++i) t = branch(1, leaf(static_cast<std::uint32_t>(i)), std::move(t));
  EXPECT_EQ(text(resolveOutcome(t).value), "999");
  t = branch(0, leaf(123), std::move(t));
  EXPECT_EQ(text(resolveOutcome(t).value), "123");
}

TEST(BindOutcome, RunsTheThenSideFirstAndKeepsSelectors) {
  OutcomePtr t = branch(5, branch(0, leaf(1), leaf(2)), leaf(3));
  std::vector<std::string> order;
  OutcomePtr bound = bindOutcome(t, [&](const TermPtr& v, const EvalState& s) {
    order.push_back(text(v));
    return branch(7, pure(v, s), leaf(100));
  });
  EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "1"}));
  // Shape: Branch(5, Branch(0, B(1), B(2)), B(3)) with B(x) = Branch(7, x, 100).
  ASSERT_EQ(bound->kind, OutcomeKind::Branch);
  const auto& top = static_cast<const Branch&>(*bound);
  EXPECT_EQ(top.selector, 5u);
  ASSERT_EQ(top.whenFalse->kind, OutcomeKind::Branch);
  const auto& inner = static_cast<const Branch&>(*top.whenFalse);
  EXPECT_EQ(inner.selector, 0u);
  ASSERT_EQ(inner.whenTrue->kind, OutcomeKind::Branch);
  const auto& b2 = static_cast<const Branch&>(*inner.whenTrue);
  EXPECT_EQ(b2.selector, 7u);
  EXPECT_EQ(text(static_cast<const Leaf&>(*b2.whenFalse).value), "2");
  EXPECT_EQ(text(static_cast<const Leaf&>(*b2.whenTrue).value), "100");
  // A leaf alone is simply replaced.
  OutcomePtr single = bindOutcome(leaf(4), [](const TermPtr&, const EvalState& s) { return pure(num(44), s); });
  EXPECT_EQ(text(static_cast<const Leaf&>(*single).value), "44");
}

}  // namespace
}  // namespace varnel
