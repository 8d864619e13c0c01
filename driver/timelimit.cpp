#include "driver/timelimit.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "base/fdwrite.h"
#include "lang/messages.h"
#include "pipeline/report.h"

namespace varnel {
namespace {

constexpr auto kFrontExpiry = timeoutReport<msg::kFrontTimedOut>();
constexpr auto kEvaluationExpiry = timeoutReport<msg::kEvalTimedOut>();

// The reports by TimeLimit value, and which one the handler writes: one
// word the handler reads whole, set before the handler is attached.
constexpr std::string_view kExpiryReports[] = {kFrontExpiry.view(), kEvaluationExpiry.view()};
volatile sig_atomic_t armed = 0;

void expiryAction(int) {
  ignoreAlarm();
  const std::string_view report = kExpiryReports[armed];
  writeAll(1, report.data(), report.size());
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

void startTimeLimit(TimeLimit limit) {
  setTimer(0);
  std::int64_t us = 0;
  switch (limit) {
    case TimeLimit::Front:
      armed = 0;
      us = FRONT_TIME_LIMIT_US;
      break;
    case TimeLimit::Evaluation:
      armed = 1;
      us = EVAL_TIME_LIMIT_US;
      break;
  }
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = expiryAction;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: a blocked read is interrupted
  sigaction(SIGALRM, &act, nullptr);
  setTimer(us);
}

void ignoreAlarm() noexcept {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
}

}  // namespace varnel
