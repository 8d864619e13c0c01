#include "driver/syscall_filter.h"

#ifdef VARNEL_SYSCALL_FILTER

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define VARNEL_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define VARNEL_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "the system-call filter knows x86-64 and AArch64; configure with -DVARNEL_SYSCALL_FILTER=OFF"
#endif

namespace varnel {
namespace {

// What a call's arguments must satisfy.
enum class ArgumentRule {
  Any,
  // mmap: anonymous memory, never executable. malloc maps its large blocks
  // this way; a file mapping or executable memory is nothing a run needs.
  AnonymousNotExecutable,
};

struct AllowedCall {
  std::uint32_t nr;
  ArgumentRule rule;
  const char* reason;
};

// Every call a run makes after intake (strace over the golden corpus, the
// examples and the constant-time corpus: these and nothing else), and why.
constexpr AllowedCall kAllowed[] = {
    {__NR_write, ArgumentRule::Any, "the one report or result line, to standard output"},
    {__NR_exit_group, ArgumentRule::Any, "the end of every run (_exit)"},
    {__NR_brk, ArgumentRule::Any, "malloc growing and trimming its main heap"},
    {__NR_mmap, ArgumentRule::AnonymousNotExecutable, "malloc's blocks too large for the main heap"},
    {__NR_munmap, ArgumentRule::Any, "freeing those blocks"},
    {__NR_setitimer, ArgumentRule::Any, "disarming the front time limit and arming the evaluation one"},
    {__NR_rt_sigaction, ArgumentRule::Any, "attaching the expiry action, and ignoring the alarm before a report"},
    {__NR_rt_sigreturn, ArgumentRule::Any, "the kernel's return path from a signal handler"},
    {__NR_futex, ArgumentRule::Any,
     "the C++ runtime's once-only initialisations (the first exception thrown, in a dynamically linked build) "
     "wake any waiters; a single-threaded run has none and maps no shared memory"},
};

constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
  return {code, jt, jf, k};
}

// The low 32 bits of argument i (little-endian).
constexpr std::uint32_t argumentLow(int i) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
}

constexpr std::size_t instructionsFor(ArgumentRule rule) {
  switch (rule) {
    case ArgumentRule::Any:
      return 2;
    case ArgumentRule::AnonymousNotExecutable:
      return 7;
  }
  return 0;
}

constexpr std::size_t programLength() {
  std::size_t n = 5;  // the architecture check (3), the number's load, the final kill
  for (const AllowedCall& call : kAllowed) n += instructionsFor(call.rule);
  return n;
}

// The program: another architecture's calls are killed (their numbers mean
// other calls); then each allowed number is compared in turn, and a number
// that matches none is killed. On x86-64 the x32 numbers have bit 30 set and
// so match none.
constexpr std::array<sock_filter, programLength()> buildProgram() {
  std::array<sock_filter, programLength()> p{};
  std::size_t n = 0;
  p[n++] = statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  p[n++] = jump(BPF_JMP | BPF_JEQ | BPF_K, VARNEL_AUDIT_ARCH, 1, 0);
  p[n++] = statement(BPF_RET | BPF_K, kKill);
  p[n++] = statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (const AllowedCall& call : kAllowed) {
    switch (call.rule) {
      case ArgumentRule::Any:
        p[n++] = jump(BPF_JMP | BPF_JEQ | BPF_K, call.nr, 0, 1);
        p[n++] = statement(BPF_RET | BPF_K, kAllow);
        break;
      case ArgumentRule::AnonymousNotExecutable:
        p[n++] = jump(BPF_JMP | BPF_JEQ | BPF_K, call.nr, 0, 6);
        p[n++] = statement(BPF_LD | BPF_W | BPF_ABS, argumentLow(2));  // prot
        p[n++] = jump(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 3, 0);
        p[n++] = statement(BPF_LD | BPF_W | BPF_ABS, argumentLow(3));  // flags
        p[n++] = jump(BPF_JMP | BPF_JSET | BPF_K, MAP_ANONYMOUS, 0, 1);
        p[n++] = statement(BPF_RET | BPF_K, kAllow);
        p[n++] = statement(BPF_RET | BPF_K, kKill);
        break;
    }
  }
  p[n++] = statement(BPF_RET | BPF_K, kKill);
  return p;
}

constexpr std::array<sock_filter, programLength()> kProgram = buildProgram();

}  // namespace

int installSyscallFilter() noexcept {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  sock_fprog prog{static_cast<unsigned short>(kProgram.size()), const_cast<sock_filter*>(kProgram.data())};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return errno;
  return 0;
}

}  // namespace varnel

#else

namespace varnel {

int installSyscallFilter() noexcept { return 0; }

}  // namespace varnel

#endif
