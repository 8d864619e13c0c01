#include "driver/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lang/messages.h"

namespace varnel {
namespace {

void writeAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the hint is a courtesy: a failed write is dropped
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void tellTerminalUser() {
  if (isatty(0) == 0) return;
  if (isatty(2) != 0) {
    writeAll(2, msg::kTerminalHint);
    return;
  }
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  writeAll(tty, msg::kTerminalHint);
  close(tty);
}

}  // namespace varnel
