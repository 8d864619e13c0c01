// The system-call filter: after intake, the process can only answer.
//
// Once flag.txt and the program have been read, a run needs the kernel for
// very little: memory for malloc, the interval timer and its signal, one
// write of the report, and exit. installSyscallFilter sets no_new_privs and
// installs a seccomp filter that allows exactly those calls and kills the
// whole process (SIGSYS, and an audit record naming the call) on any other,
// so a fault anywhere in the interpreter cannot open a file, a socket or a
// process with the service user's rights. The allowed calls are one table in
// syscall_filter.cpp, each with its reason; the BPF program is built from it
// at compile time, so installing costs two system calls.
//
// A filter that returned an error instead of killing would turn a forbidden
// memory call into a false out-of-memory report; killing makes any gap in
// the table show at once as a run ended by SIGSYS.
//
// Builds meant to run under valgrind or the sanitizers, whose runtimes make
// system calls of their own, compile the filter out
// (VARNEL_SYSCALL_FILTER undefined).
#pragma once

namespace varnel {

// Installs the filter for the rest of the process. Returns 0, or the errno
// of the prctl call that failed (the caller must then not run the program).
// In a build without the filter it does nothing and returns 0.
int installSyscallFilter() noexcept;

}  // namespace varnel
