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

std::vector<unsigned char> readSecretBytes(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError{"openIn", path, errno};
  std::vector<unsigned char> bytes(SECRET_MAX_BYTES);
  std::size_t n;
  try {
    n = readUpTo(fd, bytes.data(), SECRET_MAX_BYTES, path);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) throw IoError{"closeIn", path, errno};
  bytes.resize(n);
  return bytes;
}

std::string readSource(int fd) {
  std::string text(SOURCE_MAX_BYTES, '\0');
  std::size_t n =
      readUpTo(fd, reinterpret_cast<unsigned char*>(text.data()), SOURCE_MAX_BYTES, "<stdin>");
  text.resize(n);
  return text;
}

}  // namespace varnel
