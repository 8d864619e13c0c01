// Replacement global allocation functions that account every block against
// the fixed heap. Each block carries a 16-byte header holding its total size,
// so frees are exact without relying on the sized-delete overloads.
#include "base/heap.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fdwrite.h"

namespace varnel {
namespace {

// A text that names no size, for binaries that install none.
const char* exhaustedReport = "Out of memory\n";
std::size_t inUse = 0;
std::size_t peak = 0;
constexpr std::size_t kHeader = 16;

[[noreturn]] void outOfMemory() noexcept {
  // Same discipline as every report: a pending alarm must not add a second
  // report, so the alarm is ignored before anything is written.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, nullptr);
  writeAll(1, exhaustedReport, std::strlen(exhaustedReport));
  _exit(1);
}

void* allocate(std::size_t size, std::size_t align) noexcept {
  std::size_t header = align > kHeader ? align : kHeader;
  if (size > HEAP_LIMIT_BYTES) outOfMemory();
  std::size_t total = size + header;
  if (total > HEAP_LIMIT_BYTES - inUse) outOfMemory();
  void* raw = align > kHeader ? std::aligned_alloc(align, (total + align - 1) / align * align) : std::malloc(total);
  if (raw == nullptr) outOfMemory();
  inUse += total;
  if (inUse > peak) peak = inUse;
  auto* base = static_cast<unsigned char*>(raw);
  // The size sits in the word just before the user block, wherever the
  // header ends; the header length is recovered from the alignment at free.
  std::memcpy(base + header - sizeof(std::size_t), &total, sizeof total);
  return base + header;
}

void deallocate(void* p, std::size_t align) noexcept {
  if (p == nullptr) return;
  std::size_t header = align > kHeader ? align : kHeader;
  auto* user = static_cast<unsigned char*>(p);
  std::size_t total;
  std::memcpy(&total, user - sizeof(std::size_t), sizeof total);
  inUse -= total;
  std::free(user - header);
}

}  // namespace

void setHeapExhaustedReport(const char* text) noexcept {
  if (text != nullptr) exhaustedReport = text;
}

std::size_t heapBytesInUse() noexcept { return inUse; }
std::size_t heapPeakBytes() noexcept { return peak; }
void heapResetPeak() noexcept { peak = inUse; }

}  // namespace varnel

void* operator new(std::size_t n) { return varnel::allocate(n, 0); }
void* operator new[](std::size_t n) { return varnel::allocate(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return varnel::allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return varnel::allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return varnel::allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return varnel::allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { varnel::deallocate(p, 0); }
void operator delete[](void* p) noexcept { varnel::deallocate(p, 0); }
void operator delete(void* p, std::size_t) noexcept { varnel::deallocate(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { varnel::deallocate(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { varnel::deallocate(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { varnel::deallocate(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  varnel::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  varnel::deallocate(p, static_cast<std::size_t>(a));
}
