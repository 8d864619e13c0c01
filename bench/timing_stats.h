// What the timing tools share: a fenced time-stamp counter read and Welch's
// t-test accumulated one measurement at a time.
//
// Header-only, x86-64 only (the tools that include it are built only there).
#pragma once

#include <x86intrin.h>

#include <cmath>
#include <cstdint>

namespace varnel::timing {

// The time-stamp counter, fenced on both sides so the measured code neither
// starts before the read nor is still running after it.
inline std::uint64_t ticks() {
  _mm_lfence();
  std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
}

// Welch's t statistic of two classes of measurements (Welford's running mean
// and squared deviation per class).
struct Welch {
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  void add(int cls, double x) {
    n[cls] += 1;
    double d = x - mean[cls];
    mean[cls] += d / n[cls];
    m2[cls] += d * (x - mean[cls]);
  }
  double t() const {
    if (n[0] < 2 || n[1] < 2) return 0;
    double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    double se = std::sqrt(v0 / n[0] + v1 / n[1]);
    // No spread at all: equal means are no evidence, different ones are
    // a perfect separation.
    if (se == 0) return mean[0] == mean[1] ? 0 : std::copysign(INFINITY, mean[0] - mean[1]);
    return (mean[0] - mean[1]) / se;
  }
};

}  // namespace varnel::timing
