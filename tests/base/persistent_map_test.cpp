// The persistent map on its own: replacement, lookup, old versions kept
// intact, balance under the worst insertion orders, and release of big maps.
#include "base/persistent_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {
namespace {

using IntMap = PersistentMap<int, int>;

// Counts live values so that a test can see every node go.
int liveValues = 0;
struct Counted {
  explicit Counted(int v) : value(v) { ++liveValues; }
  Counted(const Counted& o) : value(o.value) { ++liveValues; }
  ~Counted() { --liveValues; }
  int value;
};

// The largest height an AVL tree of n nodes can have.
int avlHeightBound(std::size_t n) { return static_cast<int>(1.4405 * std::log2(n + 2.0) - 0.3277); }

TEST(PersistentMap, InsertReplaceAndLookupLeaveEveryVersionIntact) {
  const IntMap empty;
  const IntMap a = empty.insert(5, 50);
  const IntMap b = a.insert(3, 30).insert(8, 80);
  const IntMap c = b.insert(5, 55);  // replaces in the new version only
  EXPECT_EQ(empty.find(5), nullptr);
  EXPECT_EQ(empty.size(), 0u);
  ASSERT_NE(a.find(5), nullptr);
  EXPECT_EQ(*a.find(5), 50);
  EXPECT_EQ(a.find(3), nullptr);
  EXPECT_EQ(*b.find(5), 50);
  EXPECT_EQ(*b.find(3), 30);
  EXPECT_EQ(*b.find(8), 80);
  EXPECT_EQ(*c.find(5), 55);
  EXPECT_EQ(*c.find(3), 30);
  EXPECT_EQ(c.size(), 3u);
  for (int missing : {0, 4, 6, 9, -5}) EXPECT_EQ(c.find(missing), nullptr) << missing;
  EXPECT_TRUE(c.identical(c));
  EXPECT_FALSE(c.identical(b));
}

// Sorted and reverse-sorted keys are the worst orders for an unbalanced
// tree; after each, every version must still answer for exactly its keys and
// the height must stay within the AVL bound.
TEST(PersistentMap, SortedInsertsStayBalancedAndOldVersionsAnswerForTheirKeys) {
  const int n = 4096;
  for (bool ascending : {true, false}) {
    std::vector<IntMap> versions{IntMap()};
    for (int i = 0; i < n; ++i) {
      int key = ascending ? i : n - 1 - i;
      versions.push_back(versions.back().insert(key, key * 2));
      ASSERT_LE(versions.back().height(), avlHeightBound(versions.back().size())) << i;
    }
    EXPECT_EQ(versions.back().size(), static_cast<std::size_t>(n));
    for (int v : {0, 1, 100, n / 2, n}) {
      for (int i = 0; i < n; ++i) {
        int key = ascending ? i : n - 1 - i;
        const int* got = versions[v].find(key);
        if (i < v) {
          ASSERT_NE(got, nullptr) << v << " " << key;
          EXPECT_EQ(*got, key * 2);
        } else {
          EXPECT_EQ(got, nullptr) << v << " " << key;
        }
      }
    }
  }
}

// Views of text, compared byte-wise, as the parser's scope uses them; a
// replacement also takes the new key.
TEST(PersistentMap, StringKeysCompareByteWise) {
  const std::string first = "ab", second = "ab";
  PersistentMap<std::string_view, int> m;
  m = m.insert(first, 1).insert("a", 2).insert("b", 3).insert("", 4);
  EXPECT_EQ(*m.find("ab"), 1);
  EXPECT_EQ(*m.find(""), 4);
  EXPECT_EQ(m.find("abc"), nullptr);
  EXPECT_EQ(m.find("AB"), nullptr);
  const auto replaced = m.insert(second, 5);
  EXPECT_EQ(*replaced.find("ab"), 5);
  EXPECT_EQ(*m.find("ab"), 1);
}

// A value lives exactly as long as some version holds its node: dropping a
// version frees its copied path and nothing it shares.
TEST(PersistentMap, ReleasingVersionsFreesExactlyTheUnsharedNodes) {
  {
    PersistentMap<std::int64_t, Counted> big;
    for (int i = 0; i < 200'000; ++i) big = big.insert(i, Counted(i));
    EXPECT_EQ(liveValues, 200'000);
    {
      const auto extended = big.insert(-1, Counted(-1));
      EXPECT_GT(liveValues, 200'001);  // the copied path
      EXPECT_EQ(extended.find(7)->value, 7);
    }
    EXPECT_EQ(liveValues, 200'000);
  }
  EXPECT_EQ(liveValues, 0);
}

}  // namespace
}  // namespace varnel
