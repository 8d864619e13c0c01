// varnel_reference: one run of a program like the interpreter's, with the
// reference evaluator in place of the real one. It exists for the
// differential test only.
//
// Inputs are read as the interpreter reads them (the first 36 bytes of
// ./flag.txt, at most 2048 bytes of standard input), the program is wrapped
// in the `let` that binds `flag` to the secret and checked, and evaluation
// runs under the same 1 s wall-clock limit and, through the linked fixed
// heap, the same 16 MiB. Its endings mirror the interpreter's for an
// accepted program: the result line (status 0), "unhandled exception: " and
// a description, the time-out report or the out-of-memory line (status 1).
// Parsing and checking are not under test here: a program the front end or
// the checker refuses (the release rule included) ends with "SKIP" and
// status 3. Everything is written with write(2) and ends with _exit, so no
// buffered output can be lost or duplicated.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "base/errors.h"
#include "base/heap.h"
#include "bigint/bigint.h"
#include "bigint/bigint_text.h"
#include "check/check.h"
#include "front/front.h"
#include "lang/messages.h"
#include "lang/term.h"
#include "lang/tycon.h"
#include "pipeline/release.h"
#include "tests/eval/reference/eval.h"

namespace varnel::reference {
namespace {

constexpr std::size_t kSecretBytes = 36;
constexpr std::size_t kSourceBytes = 2048;
constexpr int kSkipStatus = 3;
constexpr int kSetupStatus = 2;

void writeAll(const char* text, std::size_t len) noexcept {
  while (len > 0) {
    ssize_t n = write(1, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void ignoreAlarm() noexcept {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
}

[[noreturn]] void finish(const std::string& text, int status) {
  ignoreAlarm();
  writeAll(text.data(), text.size());
  _exit(status);
}

// The handler only copies a constant: nothing is allocated or formatted in it.
const char kTimeoutReport[] = "Timeout Error:\nEvaluation timed out\n";

void onAlarm(int) {
  ignoreAlarm();
  writeAll(kTimeoutReport, sizeof kTimeoutReport - 1);
  _exit(1);
}

void startEvaluationLimit() {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = onAlarm;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
  itimerval limit;
  std::memset(&limit, 0, sizeof limit);
  limit.it_value.tv_sec = 1;
  setitimer(ITIMER_REAL, &limit, nullptr);
}

// Reads until `want` bytes or end of file.
std::string readUpTo(int fd, std::size_t want) {
  std::string bytes(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) finish("reference: read failed: " + std::string(std::strerror(errno)) + "\n", kSetupStatus);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string readSecret() {
  int fd = open("flag.txt", O_RDONLY | O_CLOEXEC);
  if (fd < 0) finish("reference: cannot open flag.txt\n", kSetupStatus);
  std::string bytes = readUpTo(fd, kSecretBytes);
  close(fd);
  return bytes;
}

[[noreturn]] void runOne() {
  const std::string secretBytes = readSecret();
  std::uint32_t secret[BIGINT_WORDS] = {};
  bigint_init(secret);
  bigint_read_from_bytes(secret, reinterpret_cast<const unsigned char*>(secretBytes.data()),
                         static_cast<std::uint32_t>(secretBytes.size()));
  const std::string text = readUpTo(0, kSourceBytes);

  ParsedProgram parsed = parseProgram(text);
  if (!parsed.ok) finish("SKIP\n", kSkipStatus);
  TermPtr wrapped = mkLet(parsed.flagVar, mkCoerce(mkIntLit(secret), privateInt()), parsed.term);

  TyconPtr type;
  try {
    type = checkProgram(wrapped);
  } catch (const TypeError&) {
    finish("SKIP\n", kSkipStatus);
  }
  if (!releasable(*type)) finish("SKIP\n", kSkipStatus);

  ComputationPtr program = eval(wrapped, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES));
  startEvaluationLimit();
  OutcomePtr outcome = run(program, EvalState{});
  Resolved result = resolveOutcome(outcome);
  ignoreAlarm();
  finish(valueToString(result.value, result.state) + " : " + tyconToString(*type) + "\n", 0);
}

[[noreturn]] void unhandled(const std::string& description) {
  finish(std::string(msg::kUnhandledPrefix) + description + "\n", 1);
}

}  // namespace
}  // namespace varnel::reference

int main() {
  using namespace varnel;
  publicInt();
  publicBool();
  publicUnit();
  privateInt();
  setHeapExhaustedReport(msg::kOutOfMemory);
  try {
    reference::runOne();
  } catch (const Fail& e) {
    reference::unhandled("Fail: " + e.message);
  } catch (const NotFound&) {
    reference::unhandled("NotFound");
  } catch (const Overflow&) {
    reference::unhandled("Overflow");
  } catch (const std::exception& e) {
    reference::unhandled(e.what());
  }
}
