// The hook of the test binary that shows the system-call filter kills: a
// call no run makes, made right after the filter is installed. Compiled
// only into varnel_forbidden_call.
#include <sys/syscall.h>
#include <unistd.h>

namespace varnel {

void forbiddenCallForTest() { syscall(SYS_getpid); }

}  // namespace varnel
