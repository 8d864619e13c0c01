// The two wall-clock limits of a run, on the real-time interval timer.
//
// The expiry action is an async-signal-safe handler that ignores further
// alarms, writes the limit's "Timeout Error:" report (built at compile time,
// so the handler only copies bytes) and ends the process with _exit(1).
// Acting inside the handler means a blocked read of standard input or of
// flag.txt is cut as surely as a busy evaluation, and no code path has to
// poll. Every other report first calls ignoreAlarm(), so an expiry and a
// report can never both be written.
#pragma once

#include <cstdint>

namespace varnel {

inline constexpr std::int64_t FRONT_TIME_LIMIT_US = 30'000'000;
inline constexpr std::int64_t EVAL_TIME_LIMIT_US = 1'000'000;

enum class TimeLimit {
  Front,       // intake, parsing and checking: FRONT_TIME_LIMIT_US
  Evaluation,  // running the compiled program: EVAL_TIME_LIMIT_US
};

// Cancels the timer, attaches the expiry action for `limit` and arms a
// one-shot timer of its length.
void startTimeLimit(TimeLimit limit);
// Sets the alarm's disposition to ignore; the timer keeps running.
void ignoreAlarm() noexcept;

}  // namespace varnel
