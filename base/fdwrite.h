// Writing a whole buffer to a descriptor, from anywhere, including a signal
// handler or an allocation that has run out of memory.
//
// writeAll calls nothing but write(2) (async-signal-safe), allocates
// nothing, retries short writes and EINTR, and gives up silently on any
// other failure: its callers are about to end the process and have nowhere
// left to report a failed write.
#pragma once

#include <cstddef>

namespace varnel {

void writeAll(int fd, const char* text, std::size_t len) noexcept;

}  // namespace varnel
