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

// One read of at most `room` bytes into `at`, repeated while it is
// interrupted; a failure closes fd and raises inputN.
std::size_t readSecretOnce(int fd, unsigned char* at, std::size_t room, const char* path) {
  for (;;) {
    ssize_t n = read(fd, at, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd);
    throw IoError{"inputN", path, err};
  }
}

}  // namespace

// The reader's calls, loop turns and memory accesses must not tell secret
// lengths apart, the empty file included. So the first read, which for a
// regular file returns everything there is up to the bound, never ends the
// reading, whatever it returned; after it, reads go on (with the remaining
// room as the count) until one returns nothing. For a regular file that is
// exactly one more read for every length: an empty file reads nothing
// twice, a short one reads its bytes and then nothing, and a full buffer
// asks for 0 bytes and gets them. Only the values that pass through (the
// counts, the bytes) differ, never which instructions run or where they
// load and store; tests/ct/access_traces.py holds the whole run to that,
// with an empty flag.txt among its secrets.
SecretBytes readSecretBytes(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError{"openIn", path, errno};
  SecretBytes secret;
  std::size_t& got = secret.length;
  got = readSecretOnce(fd, secret.buffer.data(), SECRET_MAX_BYTES, path);
  std::size_t n;
  do {
    n = readSecretOnce(fd, secret.buffer.data() + got, SECRET_MAX_BYTES - got, path);
    got += n;
  } while (n != 0);
  if (close(fd) != 0) throw IoError{"closeIn", path, errno};
  return secret;
}

std::string readSource(int fd) {
  std::string text(SOURCE_MAX_BYTES, '\0');
  std::size_t n = readUpTo(fd, reinterpret_cast<unsigned char*>(text.data()), SOURCE_MAX_BYTES, "<stdin>");
  text.resize(n);
  return text;
}

}  // namespace varnel
