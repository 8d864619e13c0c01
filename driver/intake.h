// Reading the run's two inputs: the secret file and the program text.
//
// Both readers repeat short reads and stop at end of file or at their byte
// bound, whichever comes first, and never read a byte past the bound (the
// rest of standard input stays unread). Bytes pass through unchanged. A
// failing system call raises IoError naming the operation and the input.
#pragma once

#include <cstddef>
#include <string>

#include "pipeline/limits.h"

namespace varnel {

// The first SECRET_MAX_BYTES bytes of a file (all if shorter), in the
// fixed buffer that the pipeline reads without regard to the length.
SecretBytes readSecretBytes(const char* path);
// At most SOURCE_MAX_BYTES bytes of descriptor fd, up to end of file.
std::string readSource(int fd);

}  // namespace varnel
