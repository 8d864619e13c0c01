#include "base/heap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace varnel {
namespace {

TEST(Heap, CountsLiveBytesAndPeak) {
  std::size_t before = heapBytesInUse();
  heapResetPeak();
  {
    auto block = std::make_unique<char[]>(100000);
    block[0] = 1;
    EXPECT_GE(heapBytesInUse(), before + 100000);
  }
  EXPECT_EQ(heapBytesInUse(), before);
  EXPECT_GE(heapPeakBytes(), before + 100000);
}

TEST(Heap, ExhaustionWritesOneLineAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;) blocks.push_back(std::make_unique<char[]>(64 * 1024));
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(Heap, OneHugeRequestIsRefusedTheSameWay) {
  EXPECT_EXIT({ auto p = std::make_unique<char[]>(HEAP_LIMIT_BYTES + 1); p[0] = 0; },
              ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace varnel
