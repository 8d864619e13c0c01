/*
 * Checks the one-line texts the driver reports for failures. An input failure gives its operation,
 * the quoted input name, the system's message and the lower-case errno name in brackets. A filter
 * failure gives a fixed prefix and the same cause format.
 */
#include "driver/report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varnel {
namespace {

TEST(Describe, IoFailureNamesOperationInputAndCause) {
  struct Case {
    // Built by aggregate initialisation in the order operation, input name, errno.
    IoError error;
    const char* text;
  } cases[] = {
      {{"openIn", "flag.txt", ENOENT}, "Io: openIn \"flag.txt\" failed with SysErr: No such file or directory [noent]"},
      {{"openIn", "flag.txt", EACCES}, "Io: openIn \"flag.txt\" failed with SysErr: Permission denied [acces]"},
      {{"inputN", "flag.txt", EISDIR}, "Io: inputN \"flag.txt\" failed with SysErr: Is a directory [isdir]"},
      {{"inputN", "<stdin>", EBADF}, "Io: inputN \"<stdin>\" failed with SysErr: Bad file descriptor [badf]"},
      {{"closeIn", "flag.txt", EIO}, "Io: closeIn \"flag.txt\" failed with SysErr: Input/output error [io]"},
  };
  // The whole line is compared, so quoting, spacing and the bracketed errno name must all match
  // exactly.
  for (const Case& c : cases) EXPECT_EQ(describe(c.error), c.text);
}

// A kernel without seccomp filters (EINVAL) or a sandbox that forbids
// installing one (EACCES): the run is refused with the cause.
TEST(Describe, FilterFailureNamesTheCause) {
  EXPECT_EQ(describeFilterFailure(EINVAL),
            "Seccomp: the system-call filter was not installed: SysErr: Invalid argument [inval]");
  EXPECT_EQ(describeFilterFailure(EACCES),
            "Seccomp: the system-call filter was not installed: SysErr: Permission denied [acces]");
}

}  // namespace
}  // namespace varnel
