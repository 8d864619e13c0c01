#include "driver/timelimit.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lang/messages.h"

namespace varnel {
namespace {

// The complete report, built before the handler is attached so the handler
// only copies bytes.
char expiryReport[128];
std::size_t expiryReportLen = 0;

void expiryAction(int) {
  ignoreAlarm();
  const char* p = expiryReport;
  std::size_t len = expiryReportLen;
  while (len > 0) {
    ssize_t n = write(1, p, len);
    if (n <= 0) break;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  _exit(1);
}

void setTimer(std::int64_t us) {
  itimerval v;
  std::memset(&v, 0, sizeof v);
  v.it_value.tv_sec = static_cast<time_t>(us / 1'000'000);
  v.it_value.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  setitimer(ITIMER_REAL, &v, nullptr);
}

}  // namespace

void startTimeLimit(std::int64_t limitUs, const char* message) {
  setTimer(0);
  std::string text = std::string(msg::kTimeoutErrorKind) + "\n" + message + "\n";
  std::size_t n = text.size() < sizeof expiryReport ? text.size() : sizeof expiryReport;
  std::memcpy(expiryReport, text.data(), n);
  expiryReportLen = n;
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = expiryAction;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: a blocked read is interrupted
  sigaction(SIGALRM, &act, nullptr);
  setTimer(limitUs);
}

void ignoreAlarm() noexcept {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
}

}  // namespace varnel
