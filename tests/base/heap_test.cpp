#include "base/heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "lang/messages.h"

namespace varnel {
namespace {

// A new-expression whose block never escapes may be elided altogether
// (clang does so at -O2), and then nothing reaches the heap: each test
// hands its block to this barrier so the allocation really happens.
void escape(const void* block) { asm volatile("" : : "g"(block) : "memory"); }

TEST(Heap, CountsLiveBytesAndPeak) {
  std::size_t before = heapBytesInUse();
  heapResetPeak();
  {
    auto block = std::make_unique<char[]>(100000);
    escape(block.get());
    EXPECT_GE(heapBytesInUse(), before + 100000);
  }
  EXPECT_EQ(heapBytesInUse(), before);
  EXPECT_GE(heapPeakBytes(), before + 100000);
}

// The report goes to standard output; the death tests match standard error,
// so the dying child makes one a copy of the other first.
TEST(Heap, ExhaustionWritesTheInstalledReportAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        setHeapExhaustedReport(msg::kOutOfMemory);
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;) {
          blocks.push_back(std::make_unique<char[]>(64 * 1024));
          escape(blocks.back().get());
        }
      },
      ::testing::ExitedWithCode(1), "Out of memory: the fixed heap of 16 MiB is exhausted\n");
}

TEST(Heap, OneHugeRequestIsRefusedTheSameWay) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        setHeapExhaustedReport("huge\n");
        auto p = std::make_unique<char[]>(HEAP_LIMIT_BYTES + 1);
        escape(p.get());
      },
      ::testing::ExitedWithCode(1), "huge\n");
}

TEST(Heap, WithoutAnInstalledReportTheTextNamesNoSize) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        auto p = std::make_unique<char[]>(HEAP_LIMIT_BYTES + 1);
        escape(p.get());
      },
      ::testing::ExitedWithCode(1), "Out of memory\n");
}

TEST(Heap, NamesHeapLimitFindsExactlyTheConfiguredSize) {
  static_assert(HEAP_LIMIT_BYTES == 16u * 1024u * 1024u, "the cases below assume 16 MiB");
  struct Case {
    const char* text;
    bool names;
  } cases[] = {
      {"the fixed heap of 16 MiB is exhausted", true},
      {"heap of 16 MiB", true},
      {"heap of 32 MiB", false},
      {"heap of 116 MiB", false},  // the size must stand alone
      {"heap of 16 KiB", false},
      {"heap of 16", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(namesHeapLimit(c.text), c.names) << c.text;
  EXPECT_TRUE(namesHeapLimit(msg::kOutOfMemory));
}

}  // namespace
}  // namespace varnel
