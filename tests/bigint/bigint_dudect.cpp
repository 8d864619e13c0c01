// Timing test of the 384-bit integer operations alone (dudect's method): does
// an operation take longer or shorter on some operand values?
//
// For each operation and each fixed operand (0, 1, NaN), measurements of two
// classes are interleaved in random order: class 0 calls the operation with
// the fixed value as both operands, class 1 with fresh random operands
// (random lengths, random signs). Every input is prepared before the timed
// loop; each measurement times one call with the time-stamp counter, fenced.
// Welch's t-test compares the classes on all measurements and on those below
// the 50th, 90th and 99th percentile (cropping removes interrupts and
// preemption, which only add noise). The largest |t| is printed; above 4.5
// is evidence of a timing difference, below it none was found with this many
// measurements.
//
// The buffer form's two operations ("add", "mul") run on buffers; the
// wide-form ones ("w add", ...) are timed the same way, on the same values
// converted before the loop. Runs on the routines chosen at start-up, or on
// the baseline ones with --generic.
//
// usage: bigint_dudect [--measurements N] [--generic]
// (built in tests/bigint; not a test, as its verdict is statistical)
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/timing_stats.h"
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"
#include "tests/bigint/buffer_ops.h"

namespace {

using namespace varnel;
using Buf = std::array<std::uint32_t, BIGINT_WORDS>;

using timing::ticks;
using timing::Welch;

Buf randomValue(std::mt19937_64& rng) {
  unsigned bits = static_cast<unsigned>(rng() % 384);
  std::vector<unsigned char> bytes(48);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  for (unsigned i = 0; i < 384 - bits; i++) bytes[i / 8] &= static_cast<unsigned char>(~(0x80u >> (i % 8)));
  Buf v;
  bigint_read_from_bytes(v.data(), bytes.data(), 48);
  if (rng() & 1) testing::negate(v.data(), v.data());
  return v;
}

using BinFn = void (*)(std::uint32_t*, const std::uint32_t*, const std::uint32_t*);
using PredFn = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*);

using WideBinFn = void (*)(BigWide*, const BigWide*, const BigWide*);
using WidePredFn = std::uint32_t (*)(const BigWide*, const BigWide*);

// One operation: on buffers (bin or pred) or on the wide form (wbin or
// wpred, timed without the conversions, which happen before the loop).
struct Op {
  const char* name;
  BinFn bin;
  PredFn pred;
  WideBinFn wbin = nullptr;
  WidePredFn wpred = nullptr;
};

volatile std::uint32_t sink;

// Largest |t| over all measurements and the three cropped sets.
double measure(const Op& op, const Buf& fixed, std::size_t count, std::mt19937_64& rng) {
  std::vector<Buf> a(count), b(count);
  std::vector<BigWide> wa(count), wb(count);
  std::vector<int> cls(count);
  for (std::size_t i = 0; i < count; i++) {
    cls[i] = static_cast<int>(rng() & 1);
    a[i] = cls[i] == 0 ? fixed : randomValue(rng);
    b[i] = cls[i] == 0 ? fixed : randomValue(rng);
    bigwide_from_buffer(&wa[i], a[i].data());
    bigwide_from_buffer(&wb[i], b[i].data());
  }
  std::vector<double> time(count);
  Buf d;
  BigWide wd;
  for (std::size_t i = 0; i < count; i++) {
    std::uint64_t t0 = ticks();
    if (op.bin != nullptr) {
      op.bin(d.data(), a[i].data(), b[i].data());
    } else if (op.pred != nullptr) {
      sink = op.pred(a[i].data(), b[i].data());
    } else if (op.wbin != nullptr) {
      op.wbin(&wd, &wa[i], &wb[i]);
    } else {
      sink = op.wpred(&wa[i], &wb[i]);
    }
    std::uint64_t t1 = ticks();
    time[i] = static_cast<double>(t1 - t0);
  }
  std::vector<double> sorted = time;
  std::sort(sorted.begin(), sorted.end());
  double worst = 0;
  for (double pct : {1.0, 0.99, 0.90, 0.50}) {
    double limit = pct >= 1.0 ? INFINITY : sorted[static_cast<std::size_t>(pct * (count - 1))];
    Welch w;
    for (std::size_t i = 0; i < count; i++) {
      if (time[i] <= limit) w.add(cls[i], time[i]);
    }
    worst = std::max(worst, std::fabs(w.t()));
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 1000000;
  bool generic = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--measurements") == 0 && i + 1 < argc) {
      count = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--generic") == 0) {
      generic = true;
    } else {
      std::fprintf(stderr, "usage: bigint_dudect [--measurements N] [--generic]\n");
      return 2;
    }
  }
  bool fast = bigint_detail::use_fast_path(!generic);
  std::printf("implementation: %s; %zu measurements per cell; largest |t| (evidence above 4.5)\n",
              fast ? "fast (AVX2, BMI2, ADX)" : "generic", count);
  const Op ops[] = {
      {"w add", nullptr, nullptr, bigwide_add},        {"w sub", nullptr, nullptr, bigwide_sub},
      {"w mul", nullptr, nullptr, bigwide_mul},        {"w quot", nullptr, nullptr, bigwide_quot},
      {"w rem", nullptr, nullptr, bigwide_rem},        {"w lt", nullptr, nullptr, nullptr, bigwide_lt},
      {"w le", nullptr, nullptr, nullptr, bigwide_le}, {"w gt", nullptr, nullptr, nullptr, bigwide_gt},
      {"w ge", nullptr, nullptr, nullptr, bigwide_ge}, {"w eq", nullptr, nullptr, nullptr, bigwide_eq},
  };
  Buf zero, one, nan;
  bigint_set_word(zero.data(), 0);
  bigint_set_word(one.data(), 1);
  bigint_init(nan.data());
  std::mt19937_64 rng(20240611);
  std::printf("%-6s %10s %10s %10s\n", "op", "fixed 0", "fixed 1", "fixed NaN");
  for (const Op& op : ops) {
    std::printf("%-6s", op.name);
    for (const Buf* fixed : {&zero, &one, &nan}) {
      std::printf(" %10.2f", measure(op, *fixed, count, rng));
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
