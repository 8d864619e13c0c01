/*
 * Tests the persistent map from names to VarId and the variable counter. Each insert returns a new
 * Scope, and every earlier version keeps answering as it did before. The counter hands out numbers
 * in order and stops before it would pass the largest VarId.
 */
#include "front/scope.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/errors.h"

namespace varnel {
namespace {

TEST(Scope, InsertMakesANewVersionAndKeepsTheOld) {
  Scope empty;
  Scope a = empty.insert("x", 1);
  Scope b = a.insert("y", 2);
  Scope c = b.insert("x", 3);  // shadowing replaces in the new version only
  EXPECT_FALSE(empty.lookup("x"));
  EXPECT_EQ(a.lookup("x"), 1);
  EXPECT_FALSE(a.lookup("y"));
  EXPECT_EQ(b.lookup("x"), 1);
  EXPECT_EQ(c.lookup("x"), 3);
  EXPECT_EQ(c.lookup("y"), 2);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_FALSE(c.lookup("X"));
  EXPECT_FALSE(c.lookup("xy"));
}

// Many names in sorted and reverse order (the worst cases for an unbalanced
// tree), with every version still answering for its own names.
TEST(Scope, ManyNamesStayReachableInEveryVersion) {
  std::vector<std::string> names;
  // The names run from n100000 to n100499. Every name has six digits, so string order matches
  // index order.
  for (int i = 0; i < 500; ++i) names.push_back(std::string("n").append(std::to_string(100000 + i)));
  std::vector<Scope> versions{Scope()};
  for (int i = 0; i < 500; ++i) versions.push_back(versions.back().insert(names[i], i));
  // Every name is rebound in reverse order. versions[500] keeps the first values, and the last
  // version holds 1000 + i.
  for (int i = 499; i >= 0; --i) versions.push_back(versions.back().insert(names[i], 1000 + i));
  // Version v has seen only names 0 to v-1. For example, versions[50] finds n100049 as 49 and does
  // not find n100050.
  for (int v = 0; v <= 500; v += 50) {
    for (int i = 0; i < 500; ++i) {
      std::optional<VarId> got = versions[v].lookup(names[i]);
      if (i < v) {
        EXPECT_EQ(got, i);
      } else {
        EXPECT_FALSE(got);
      }
    }
  }
  const Scope& last = versions.back();
  EXPECT_EQ(last.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(last.lookup(names[i]), 1000 + i);
}

TEST(VarCounter, DrawsInOrderAndRefusesToPassTheLargestNumber) {
  VarCounter c;
  EXPECT_EQ(c.draw(), 0);
  EXPECT_EQ(c.draw(), 1);
  const VarId max = std::numeric_limits<VarId>::max();
  VarCounter high(max - 1);
  EXPECT_EQ(high.draw(), max - 1);
  // max - 1 is handed out, and the next draw throws, so max itself is never returned.
  EXPECT_THROW(high.draw(), Overflow);
}

}  // namespace
}  // namespace varnel
