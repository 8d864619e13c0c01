// The fixed 16 MiB heap.
//
// Every byte the interpreter allocates through the C++ allocation functions
// is counted against HEAP_LIMIT_BYTES. The replacement operator new/delete
// live in heap.cpp, which only the interpreter binary (and tools that measure
// it) link; libraries and unit tests keep the ordinary allocator. Exhausting
// the budget writes msg::kOutOfMemory and ends the process with status 1 from
// inside the allocation, so no caller ever sees a failed allocation. The
// check compares the byte count with the limit and nothing else: since the
// sequence of allocations never depends on the secret, neither does the
// moment the heap runs out.
#pragma once

#include <cstddef>

namespace varnel {

inline constexpr std::size_t HEAP_LIMIT_BYTES = 16u * 1024u * 1024u;

// Bytes currently allocated, including per-block bookkeeping.
std::size_t heapBytesInUse() noexcept;
// The largest value heapBytesInUse() has had since start or the last reset.
std::size_t heapPeakBytes() noexcept;
void heapResetPeak() noexcept;

}  // namespace varnel
