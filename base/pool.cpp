#include "base/pool.h"

#include <new>

namespace varnel {
namespace pool_detail {

FreeBlock* freeLists[kClasses] = {};

namespace {
constexpr std::size_t kChunkBytes = 32 * 1024;
// The unused tail of the newest chunk, shared by all classes.
unsigned char* chunkCursor = nullptr;
std::size_t chunkLeft = 0;
}  // namespace

// Called when the class's free list is empty, or for a block the lists do
// not serve.
void* allocateSlow(std::size_t bytes) {
  if (!pooled(bytes)) return ::operator new(bytes == 0 ? 1 : bytes);
  const std::size_t c = classOf(bytes);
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

void releaseLarge(void* block) noexcept { ::operator delete(block); }

}  // namespace pool_detail
}  // namespace varnel
