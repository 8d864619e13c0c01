// dudect-style timing test: does the time of an operation depend on secret
// data?
//
// For each target, measurements of two classes of inputs are interleaved at
// random: class 0 uses one fixed input (a value a naive implementation would
// treat faster or slower: zero, one, NaN, the secret 0), class 1 fresh random
// inputs. Inputs are prepared before the timed loop; each measurement times a
// single call with the time-stamp counter, fenced. Welch's t-test compares
// the two classes, on all measurements and again on the measurements below
// the 50th, 90th and 99th percentile (cropping removes interrupt and
// scheduling outliers, which only add noise). |t| above 4.5 is evidence of a
// timing difference; below it, none was found with this many measurements.
//
// Targets: the 384-bit integer operations on the wide form the evaluator
// keeps, and whole programs (parsed and
// checked once; then compile, run and resolve with the secret literal of the
// class), through the pipeline's phases, as the interpreter runs them.
//
// usage: dudect [--measurements N] [--filter SUBSTRING]
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bench/timing_stats.h"
#include "bigint/bigint.h"
#include "pipeline/pipeline.h"

namespace {

using namespace varnel;
using Buf = std::array<std::uint32_t, BIGINT_WORDS>;

std::mt19937_64 rng(20240611);

using timing::ticks;
using timing::Welch;

struct Result {
  double t[4];  // all, below p99, below p90, below p50
  double maxAbs() const {
    double m = 0;
    for (double x : t) m = std::max(m, std::fabs(x));
    return m;
  }
};

// Runs `measure(i)` for i in [0, n) with the classes given; returns the
// t-values on all measurements and on the cropped ones.
Result analyse(const std::vector<int>& classes, const std::vector<std::uint64_t>& times) {
  std::vector<std::uint64_t> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double fractions[4] = {1.0, 0.99, 0.90, 0.50};
  Result r{};
  for (int k = 0; k < 4; ++k) {
    std::size_t idx = static_cast<std::size_t>(fractions[k] * (sorted.size() - 1));
    std::uint64_t limit = sorted[idx];
    Welch w;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (times[i] <= limit) w.add(classes[i], static_cast<double>(times[i]));
    }
    r.t[k] = w.t();
  }
  return r;
}

std::vector<int> randomClasses(std::size_t n) {
  std::vector<int> c(n);
  for (auto& x : c) x = static_cast<int>(rng() & 1);
  return c;
}

BigWide wide(const Buf& b) {
  BigWide w;
  bigwide_from_buffer(&w, b.data());
  return w;
}

BigWide randomInt() {
  unsigned char bytes[47];
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  std::size_t len = 1 + rng() % sizeof bytes;  // magnitudes of every size
  Buf v;
  bigint_init(v.data());
  bigint_read_from_bytes(v.data(), bytes, static_cast<std::uint32_t>(len));
  BigWide w = wide(v);
  if (rng() & 1) {
    const BigWide zero{};
    bigwide_sub(&w, &zero, &w);
  }
  return w;
}

BigWide word(std::uint32_t w) {
  Buf v;
  bigint_init(v.data());
  bigint_set_word(v.data(), w);
  return wide(v);
}

BigWide nan() {
  Buf v;
  bigint_init(v.data());
  return wide(v);
}

int failures = 0;

void report(const std::string& name, std::size_t n, const Result& r) {
  bool ok = r.maxAbs() < 4.5;
  if (!ok) ++failures;
  std::printf("%-58s %9zu %8.2f %8.2f %8.2f %8.2f   %s\n", name.c_str(), n, r.t[0], r.t[1], r.t[2], r.t[3],
              ok ? "ok" : "LEAK?");
  std::fflush(stdout);
}

using BinOp = std::function<void(BigWide&, const BigWide&, const BigWide&)>;

// Class 0: both operands fixed; class 1: both random.
void testBinary(const std::string& name, std::size_t n, const BigWide& fa, const BigWide& fb, const BinOp& op) {
  std::vector<int> classes = randomClasses(n);
  std::vector<BigWide> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = classes[i] == 0 ? fa : randomInt();
    b[i] = classes[i] == 0 ? fb : randomInt();
  }
  std::vector<std::uint64_t> times(n);
  BigWide d = nan();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t t0 = ticks();
    op(d, a[i], b[i]);
    std::uint64_t t1 = ticks();
    times[i] = t1 - t0;
  }
  report(name, n, analyse(classes, times));
}

volatile std::uint32_t sink;

void integerTargets(std::size_t n, const std::string& filter) {
  struct Fixed {
    const char* name;
    BigWide a, b;
  };
  const Fixed fixed[] = {
      {"zero", word(0), word(0)},
      {"one", word(1), word(1)},
      {"nan", nan(), nan()},
  };
  using W = BigWide;
  const std::pair<const char*, BinOp> ops[] = {
      {"add", [](W& d, const W& a, const W& b) { bigwide_add(&d, &a, &b); }},
      {"sub", [](W& d, const W& a, const W& b) { bigwide_sub(&d, &a, &b); }},
      {"mul", [](W& d, const W& a, const W& b) { bigwide_mul(&d, &a, &b); }},
      {"quot", [](W& d, const W& a, const W& b) { bigwide_quot(&d, &a, &b); }},
      {"rem", [](W& d, const W& a, const W& b) { bigwide_rem(&d, &a, &b); }},
      {"lt", [](W&, const W& a, const W& b) { sink = bigwide_lt(&a, &b); }},
      {"le", [](W&, const W& a, const W& b) { sink = bigwide_le(&a, &b); }},
      {"gt", [](W&, const W& a, const W& b) { sink = bigwide_gt(&a, &b); }},
      {"ge", [](W&, const W& a, const W& b) { sink = bigwide_ge(&a, &b); }},
      {"eq", [](W&, const W& a, const W& b) { sink = bigwide_eq(&a, &b); }},
  };
  for (const auto& [opName, op] : ops) {
    for (const Fixed& f : fixed) {
      std::string name = std::string("bigwide_") + opName + " (" + f.name + " vs random)";
      if (name.find(filter) == std::string::npos) continue;
      testBinary(name, n, f.a, f.b, op);
    }
  }
}

// A whole program: parsed and checked once, then for each measurement
// compiled, run and resolved with the class's secret in place of `flag`.
void testProgram(const std::string& name, std::size_t n, const char* source) {
  const unsigned char none[1] = {0};
  std::variant<CheckedProgram, Report> checked = checkSource(source, std::span(none, 0));
  if (const Report* refused = std::get_if<Report>(&checked)) {
    std::printf("%s: %s", name.c_str(), refused->text.c_str());
    ++failures;
    return;
  }
  const CheckedProgram& checkedProgram = std::get<CheckedProgram>(checked);
  std::vector<int> classes = randomClasses(n);
  std::vector<CheckedProgram> programs;
  programs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (classes[i] == 0) {
      programs.push_back(withSecret(checkedProgram, std::span(none, 0)));
    } else {
      unsigned char bytes[SECRET_MAX_BYTES];
      for (auto& b : bytes) b = static_cast<unsigned char>(rng());
      programs.push_back(withSecret(checkedProgram, std::span(bytes, 1 + rng() % SECRET_MAX_BYTES)));
    }
  }
  std::vector<std::uint64_t> times(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t t0 = ticks();
    {
      Evaluation r = evaluateProgram(programs[i]);
      (void)r;
    }
    std::uint64_t t1 = ticks();
    times[i] = t1 - t0;
  }
  report(name, n, analyse(classes, times));
}

const std::pair<const char*, const char*> kPrograms[] = {
    {"program: arithmetic",
     "let a = flag * flag + 7 in let b = 1000000 / flag in let c = flag % 255 in\n"
     "(a - b) * c / (flag - flag); 1"},
    {"program: secret ifs and a private ref",
     "let s = ref (0 :> private int) in\n"
     "(if flag % 2 = 0 then s := !s + 1 else ());\n"
     "(if flag % 3 = 0 then s := !s + 2 else s := !s * 2);\n"
     "(if flag < 1000 then s := flag else ());\n"
     "(if !s = 0 then s := !s - 1 else ());\n"
     "let p = ref 1 in p := !p + 41; !p"},
    {"program: secret chooses a function",
     "let f = if flag = 0 then (fn (x : int) => x + 1) else (fn (x : int) => x * x) in\n"
     "let g = fn (h : private (int -> private int)) => h 3 + h 4 in\n"
     "(g f); (f 5); 0"},
    {"program: NaN and comparisons",
     "let n = flag / 0 in let m = flag / flag in\n"
     "(if n = n then m else n); (if flag <= m then (1 :> private int) else m); 5"},
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 200000;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--measurements") == 0 && i + 1 < argc) {
      n = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
      filter = argv[++i];
    } else {
      std::fprintf(stderr, "usage: dudect [--measurements N] [--filter SUBSTRING]\n");
      return 2;
    }
  }
  pipelineInit();
  std::printf("%-58s %9s %8s %8s %8s %8s\n", "target (class 0 vs class 1)", "n", "t all", "t <p99", "t <p90", "t <p50");
  integerTargets(n, filter);
  for (const auto& [name, source] : kPrograms) {
    if (std::string(name).find(filter) == std::string::npos) continue;
    testProgram(std::string(name) + " (secret 0 vs random)", n, source);
  }
  std::printf("%s\n", failures == 0 ? "no target above |t| = 4.5" : "some targets above |t| = 4.5 (see LEAK?)");
  return failures == 0 ? 0 : 1;
}
