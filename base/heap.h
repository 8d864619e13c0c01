// The fixed 16 MiB heap.
//
// Every byte the interpreter allocates through the C++ allocation functions
// is counted against HEAP_LIMIT_BYTES. The replacement operator new/delete
// live in heap.cpp, which only the interpreter binary (and tools that measure
// it) link; libraries and unit tests keep the ordinary allocator. Exhausting
// the budget ignores the alarm (so no timeout report can follow), writes the
// installed report to standard output and ends the process with status 1
// from inside the allocation, so no caller ever sees a failed allocation.
// The check compares the byte count with the limit and nothing else: since
// the sequence of allocations never depends on the secret, neither does the
// moment the heap runs out.
//
// The report's wording belongs to the layers above; they install it with
// setHeapExhaustedReport and can prove at compile time, with
// namesHeapLimit, that the size it states is HEAP_LIMIT_BYTES.
#pragma once

#include <cstddef>

namespace varnel {

inline constexpr std::size_t HEAP_LIMIT_BYTES = 16u * 1024u * 1024u;

// The complete text written on exhaustion (newline included); `text` must
// live as long as the process. Until one is installed a text naming no size
// is written. Null is ignored.
void setHeapExhaustedReport(const char* text) noexcept;

// Whether `text` states the limit as " N MiB" with N = HEAP_LIMIT_BYTES in
// MiB (for a static_assert next to the installed text).
constexpr bool namesHeapLimit(const char* text) {
  constexpr std::size_t kMiB = 1024u * 1024u;
  if (HEAP_LIMIT_BYTES % kMiB != 0) return false;
  char expected[32] = {};
  char digits[20] = {};
  std::size_t nd = 0;
  for (std::size_t v = HEAP_LIMIT_BYTES / kMiB; v > 0; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
  std::size_t n = 0;
  expected[n++] = ' ';
  while (nd > 0) expected[n++] = digits[--nd];
  for (const char* unit = " MiB"; *unit != '\0'; ++unit) expected[n++] = *unit;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    std::size_t k = 0;
    while (k < n && text[i + k] == expected[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

// Bytes currently allocated, including per-block bookkeeping.
std::size_t heapBytesInUse() noexcept;
// The largest value heapBytesInUse() has had since start or the last reset.
std::size_t heapPeakBytes() noexcept;
void heapResetPeak() noexcept;

}  // namespace varnel
