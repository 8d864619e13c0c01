// Free lists by size class for small, short-lived nodes.
//
// The evaluator allocates and frees values and activations at
// a high rate; a general-purpose allocator with a header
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

namespace pool_detail {
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBypass = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kBypass = true;
#else
inline constexpr bool kBypass = false;
#endif
#else
inline constexpr bool kBypass = false;
#endif
inline constexpr std::size_t kGranule = 16;
inline constexpr std::size_t kLargest = 512;  // bigger blocks go to the global allocator
inline constexpr std::size_t kClasses = kLargest / kGranule;

struct FreeBlock {
  FreeBlock* next;
};
extern FreeBlock* freeLists[kClasses];

constexpr std::size_t classOf(std::size_t bytes) { return (bytes + kGranule - 1) / kGranule - 1; }
constexpr bool pooled(std::size_t bytes) { return !kBypass && bytes != 0 && bytes <= kLargest; }

// The paths that take or give a chunk or go to the global allocator.
void* allocateSlow(std::size_t bytes);
void releaseLarge(void* block) noexcept;
}  // namespace pool_detail

// Inline so that a node type's fixed size picks its class at compile time
// and the common case, a block from the free list, is a few instructions.
inline void* poolAllocate(std::size_t bytes) {
  using namespace pool_detail;
  if (pooled(bytes)) {
    if (FreeBlock* b = freeLists[classOf(bytes)]) {
      freeLists[classOf(bytes)] = b->next;
      return b;
    }
  }
  return allocateSlow(bytes);
}

inline void poolRelease(void* block, std::size_t bytes) noexcept {
  using namespace pool_detail;
  if (block == nullptr) return;
  if (!pooled(bytes)) return releaseLarge(block);
  auto* f = static_cast<FreeBlock*>(block);
  f->next = freeLists[classOf(bytes)];
  freeLists[classOf(bytes)] = f;
}

// Base for fixed-size node types: class-level new/delete through the pool.
struct Pooled {
  static void* operator new(std::size_t bytes) { return poolAllocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) noexcept { poolRelease(block, bytes); }
};

// A standard allocator over the pool, for containers a run creates and
// grows a little at a time: their first buffers come from the size classes
// instead of the global allocator, which costs a small run more than the
// work itself. Types aligned to more than kGranule do not fit.
template <class T>
struct PoolAllocator {
  static_assert(alignof(T) <= pool_detail::kGranule);
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(poolAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { poolRelease(p, n * sizeof(T)); }
  friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
};

}  // namespace varnel
