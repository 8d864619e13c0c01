#include "driver/intake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"

namespace varnel {
namespace {

// Reads until `want` bytes or end of file; returns how many were read.
std::size_t readUpTo(int fd, unsigned char* buf, std::size_t want, const char* name) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, buf + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError{"inputN", name, errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// The secret is read until a read returns nothing, with the remaining room
// as the count: once the buffer is full that count is 0, so a full secret
// ends with the same empty read as a short one, and the number of calls and
// loop turns does not tell their lengths apart (only an empty file, which
// ends at its first read, takes one turn less).
SecretBytes readSecretBytes(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError{"openIn", path, errno};
  SecretBytes secret;
  std::size_t& got = secret.length;
  for (;;) {
    ssize_t n = read(fd, secret.buffer.data() + got, SECRET_MAX_BYTES - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      throw IoError{"inputN", path, err};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) throw IoError{"closeIn", path, errno};
  return secret;
}

std::string readSource(int fd) {
  std::string text(SOURCE_MAX_BYTES, '\0');
  std::size_t n =
      readUpTo(fd, reinterpret_cast<unsigned char*>(text.data()), SOURCE_MAX_BYTES, "<stdin>");
  text.resize(n);
  return text;
}

}  // namespace varnel
