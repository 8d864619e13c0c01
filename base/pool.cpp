#include "base/pool.h"

#include <new>

namespace varnel {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBypass = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBypass = true;
#else
constexpr bool kBypass = false;
#endif
#else
constexpr bool kBypass = false;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 512;  // bigger blocks go to the global allocator
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kChunkBytes = 32 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

FreeBlock* freeLists[kClasses] = {};
// The unused tail of the newest chunk, shared by all classes.
unsigned char* chunkCursor = nullptr;
std::size_t chunkLeft = 0;

std::size_t classOf(std::size_t bytes) { return (bytes + kGranule - 1) / kGranule - 1; }

}  // namespace

void* poolAllocate(std::size_t bytes) {
  if (kBypass || bytes > kLargest || bytes == 0) return ::operator new(bytes == 0 ? 1 : bytes);
  const std::size_t c = classOf(bytes);
  if (FreeBlock* b = freeLists[c]) {
    freeLists[c] = b->next;
    return b;
  }
  const std::size_t size = (c + 1) * kGranule;
  if (chunkLeft < size) {
    // The remainder of the old chunk is too small for this class; it is
    // handed to the smaller classes' lists so nothing is lost.
    while (chunkLeft >= kGranule) {
      const std::size_t rc = classOf(chunkLeft > kLargest ? kLargest : chunkLeft);
      const std::size_t piece = (rc + 1) * kGranule;
      auto* f = reinterpret_cast<FreeBlock*>(chunkCursor);
      f->next = freeLists[rc];
      freeLists[rc] = f;
      chunkCursor += piece;
      chunkLeft -= piece;
    }
    chunkCursor = static_cast<unsigned char*>(::operator new(kChunkBytes));
    chunkLeft = kChunkBytes;
  }
  void* block = chunkCursor;
  chunkCursor += size;
  chunkLeft -= size;
  return block;
}

void poolRelease(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (kBypass || bytes > kLargest || bytes == 0) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = classOf(bytes);
  auto* f = static_cast<FreeBlock*>(block);
  f->next = freeLists[c];
  freeLists[c] = f;
}

}  // namespace varnel
