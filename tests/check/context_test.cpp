// The persistent typing context: old versions survive every bind.
#include "check/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/errors.h"

namespace varnel {
namespace {

// A distinct type per number, told apart by object identity.
std::vector<TyconPtr> typesFor(int n) {
  std::vector<TyconPtr> ts;
  for (int i = 0; i < n; i++) ts.push_back(makeTycon(Label::Public, TyInt{}));
  return ts;
}

TEST(TypeContext, EmptyHasNothing) { EXPECT_THROW(TypeContext{}.lookup(0), NotFound); }

TEST(TypeContext, BindingsInAnyOrderStayFindableAndOldVersionsStayValid) {
  const int n = 2000;
  std::vector<TyconPtr> ts = typesFor(n);
  std::vector<VarId> order(n);
  for (int i = 0; i < n; i++) order[i] = i * 7 - 5000;  // negatives too
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));

  std::vector<TypeContext> versions{TypeContext{}};
  for (int i = 0; i < n; i++) versions.push_back(versions.back().bind(order[i], ts[i]));
  // Version k holds exactly the first k bindings.
  for (int k : {0, 1, 2, 17, 500, n}) {
    for (int i = 0; i < n; i++) {
      if (i < k) {
        EXPECT_EQ(versions[k].lookup(order[i]), ts[i]);
      } else {
        EXPECT_THROW(versions[k].lookup(order[i]), NotFound);
      }
    }
  }
  // Ascending keys, as a parser hands them out, rotate the same way at every
  // insertion.
  TypeContext ascending;
  for (int i = 0; i < 20000; i++) ascending = ascending.bind(i, ts[i % n]);
  EXPECT_EQ(ascending.lookup(19999), ts[19999 % n]);
  EXPECT_EQ(ascending.lookup(0), ts[0]);
}

TEST(TypeContext, RebindingReplacesOnlyInTheNewVersion) {
  std::vector<TyconPtr> ts = typesFor(3);
  TypeContext a = TypeContext{}.bind(1, ts[0]).bind(2, ts[1]);
  TypeContext b = a.bind(1, ts[2]);
  EXPECT_EQ(a.lookup(1), ts[0]);
  EXPECT_EQ(b.lookup(1), ts[2]);
  EXPECT_EQ(b.lookup(2), ts[1]);
}

}  // namespace
}  // namespace varnel
