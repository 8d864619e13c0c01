/*
 * Loops write(2) until the whole buffer is out, advancing past each partial write.
 */
#include "base/fdwrite.h"

#include <unistd.h>

#include <cerrno>

namespace varnel {

void writeAll(int fd, const char* text, std::size_t len) noexcept {
  while (len > 0) {
    ssize_t n = write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write makes no progress, so it ends the loop like an error.
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace varnel
