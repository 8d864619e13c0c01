/*
 * Prints the terminal hint only when standard input is a terminal, to standard error if that is a
 * terminal, otherwise to the terminal device.
 */
#include "driver/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/fdwrite.h"
#include "lang/messages.h"

namespace varnel {

void tellTerminalUser() {
  if (isatty(0) == 0) return;
  if (isatty(2) != 0) {
    writeAll(2, msg::kTerminalHint, std::strlen(msg::kTerminalHint));
    return;
  }
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // With no terminal device to open, the hint is silently skipped.
  if (tty < 0) return;
  writeAll(tty, msg::kTerminalHint, std::strlen(msg::kTerminalHint));
  close(tty);
}

}  // namespace varnel
