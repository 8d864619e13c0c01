// Free lists by size class for small, short-lived nodes.
//
// The evaluator allocates and frees values, environments, store nodes and
// outcome nodes at a high rate; a general-purpose allocator with a header
// per block spends more on bookkeeping than the evaluator spends on the work
// itself. Blocks here come from chunks taken through the ordinary global
// allocation functions, so every byte still counts against the fixed heap,
// and freed blocks go onto the free list of their size class for the next
// allocation of that size. Chunks are never given back: a size class keeps
// the most it ever held. The sequence of pool operations follows the
// program's shape only, never a secret, and so does the address each
// allocation gets.
//
// Sanitizer builds bypass the lists (every block goes to the global
// allocator) so that use-after-free and leaks stay visible.
//
// Contracts: single-threaded; poolRelease gets the same byte count that
// poolAllocate got for that block; blocks are aligned to 16 bytes.
#pragma once

#include <cstddef>

namespace varnel {

void* poolAllocate(std::size_t bytes);
void poolRelease(void* block, std::size_t bytes) noexcept;

// Base for fixed-size node types: class-level new/delete through the pool.
struct Pooled {
  static void* operator new(std::size_t bytes) { return poolAllocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) noexcept { poolRelease(block, bytes); }
};

}  // namespace varnel
