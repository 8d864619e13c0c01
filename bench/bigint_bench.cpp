// The 384-bit integers next to GMP's mpz on the same random operands.
//
// Each operation is timed as "<op>/wide" (on the wide form the evaluator
// keeps) and "<op>/gmp", and decimal text, which starts from the buffer
// form, as "toString/ours"; every iteration
// takes the next operand pair from a pool of 1024, so neither side sees one
// input over and over. Operands:
// - add, sub, lt, eq, quotrem 384/384: random values of up to 383 bits with a
//   random sign (sums and differences may overflow; ours then gives NaN in
//   the same time, GMP computes the 385-bit result);
// - mul 191x191: magnitudes of 191 bits, so every product fits;
// - mul 383x383: full-size magnitudes (ours gives NaN, GMP the 766-bit product);
// - quotrem 384/192: a 383-bit dividend and a 192-bit divisor (a 191-bit
//   quotient, more work for GMP than the one-word quotient of 384/384);
// - toString: the 384/384 operands, decimal text (mpz_get_str into a buffer).
// After the runs a table gives, per operation, the median (or mean, without
// repetitions) CPU time of each and the ratios buffer / GMP and wide / GMP. CPU time
// rather than wall time, because the machine is usually shared. Use
// --benchmark_repetitions=N for medians.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bigint/bigint.h"
#include "bigint/bigint_text.h"

namespace {

using varnel::BIGINT_WORDS;
using Buf = std::array<std::uint32_t, BIGINT_WORDS>;
constexpr std::size_t kPool = 1024;

// One side of the operand pairs, in each representation. Each is its own
// array, so that an operation reads only the bytes of its own kind, as
// densely as it would with that kind alone.
struct Operands {
  std::vector<Buf> ours;
  std::vector<varnel::BigWide> wide;
  std::vector<__mpz_struct> gmp;
  Operands() : ours(kPool), wide(kPool), gmp(kPool) {}
};

// Sets operand i of `side` to a random value of `bits` magnitude bits (top
// bit set) with a random sign.
void randomOperand(std::mt19937_64& rng, unsigned bits, Operands& side, std::size_t i) {
  std::vector<unsigned char> bytes((bits + 7) / 8);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  unsigned spare = 8 * static_cast<unsigned>(bytes.size()) - bits;
  bytes[0] = static_cast<unsigned char>((bytes[0] & (0xffu >> spare)) | (0x80u >> spare));
  bool negative = (rng() & 1) != 0;
  std::uint32_t* ours = side.ours[i].data();
  varnel::bigint_init(ours);
  varnel::bigint_read_from_bytes(ours, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  varnel::BigWide& wide = side.wide[i];
  varnel::bigwide_from_buffer(&wide, ours);
  if (negative) {
    const varnel::BigWide zero{};
    varnel::bigwide_sub(&wide, &zero, &wide);
    varnel::bigwide_to_buffer(ours, &wide);
  }
  mpz_ptr g = &side.gmp[i];
  mpz_init2(g, 1024);
  mpz_import(g, bytes.size(), 1, 1, 0, 0, bytes.data());
  if (negative) mpz_neg(g, g);
}

struct Pool {
  Operands a, b;
  Pool(unsigned bitsA, unsigned bitsB, unsigned seed) {
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < kPool; i++) {
      randomOperand(rng, bitsA, a, i);
      randomOperand(rng, bitsB, b, i);
    }
  }
};

const Pool& fullPool() {
  static const Pool p(383, 383, 1);
  return p;
}
const Pool& halfPool() {
  static const Pool p(191, 191, 2);
  return p;
}
const Pool& divPool() {
  static const Pool p(383, 192, 3);
  return p;
}

template <typename F>
void wideBinary(benchmark::State& state, const Pool& p, F f) {
  varnel::BigWide d{};
  std::size_t i = 0;
  for (auto _ : state) {
    f(&d, &p.a.wide[i], &p.b.wide[i]);
    benchmark::DoNotOptimize(d);
    i = (i + 1) & (kPool - 1);
  }
}

template <typename F>
void gmpBinary(benchmark::State& state, const Pool& p, F f) {
  mpz_t d;
  mpz_init2(d, 1024);
  std::size_t i = 0;
  for (auto _ : state) {
    f(d, &p.a.gmp[i], &p.b.gmp[i]);
    benchmark::DoNotOptimize(d->_mp_d);
    benchmark::ClobberMemory();
    i = (i + 1) & (kPool - 1);
  }
  mpz_clear(d);
}

void wideQuotrem(benchmark::State& state, const Pool& p) {
  varnel::BigWide q{}, r{};
  std::size_t i = 0;
  for (auto _ : state) {
    varnel::bigwide_quotrem(&q, &r, &p.a.wide[i], &p.b.wide[i]);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kPool - 1);
  }
}

void gmpQuotrem(benchmark::State& state, const Pool& p) {
  mpz_t q, r;
  mpz_init2(q, 1024);
  mpz_init2(r, 1024);
  std::size_t i = 0;
  for (auto _ : state) {
    mpz_tdiv_qr(q, r, &p.a.gmp[i], &p.b.gmp[i]);
    benchmark::DoNotOptimize(q->_mp_d);
    benchmark::DoNotOptimize(r->_mp_d);
    benchmark::ClobberMemory();
    i = (i + 1) & (kPool - 1);
  }
  mpz_clear(q);
  mpz_clear(r);
}

template <typename F>
void widePredicate(benchmark::State& state, F f) {
  const Pool& p = fullPool();
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint32_t t = f(&p.a.wide[i], &p.b.wide[i]);
    benchmark::DoNotOptimize(t);
    i = (i + 1) & (kPool - 1);
  }
}

void gmpCompare(benchmark::State& state) {
  const Pool& p = fullPool();
  std::size_t i = 0;
  for (auto _ : state) {
    int c = mpz_cmp(&p.a.gmp[i], &p.b.gmp[i]);
    benchmark::DoNotOptimize(c);
    i = (i + 1) & (kPool - 1);
  }
}

void oursToString(benchmark::State& state) {
  const Pool& p = fullPool();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = varnel::bigintToDecimalVariableTime(p.a.ours[i].data());
    benchmark::DoNotOptimize(s);
    i = (i + 1) & (kPool - 1);
  }
}

void gmpToString(benchmark::State& state) {
  const Pool& p = fullPool();
  char buf[200];
  std::size_t i = 0;
  for (auto _ : state) {
    mpz_get_str(buf, 10, &p.a.gmp[i]);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
    i = (i + 1) & (kPool - 1);
  }
}

// Console output as usual, plus the ours/GMP table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = run.GetAdjustedCPUTime();
      } else {
        auto& [sum, n] = plain_[name];
        sum += run.GetAdjustedCPUTime();
        n += 1;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Row {
      double ours = 0, wide = 0, gmp = 0;
    };
    std::map<std::string, Row> rows;
    auto take = [&](const std::string& name, double ns) {
      std::size_t slash = name.rfind('/');
      if (slash == std::string::npos) return;
      std::string op = name.substr(0, slash), side = name.substr(slash + 1);
      Row& row = rows[op];
      (side == "ours" ? row.ours : side == "wide" ? row.wide : row.gmp) = ns;
    };
    for (const auto& [name, sn] : plain_) {
      if (median_.count(name) == 0) take(name, sn.first / sn.second);
    }
    for (const auto& [name, ns] : median_) take(name, ns);
    std::printf("\n%-22s %10s %10s %10s %12s %12s   (%s)\n", "operation", "buffer ns", "wide ns", "gmp ns",
                "buffer/gmp", "wide/gmp", median_.empty() ? "means of single runs" : "medians");
    for (const auto& [op, t] : rows) {
      if (t.gmp <= 0) continue;
      std::printf("%-22s %10.1f %10.1f %10.1f %12.2f %12.2f\n", op.c_str(), t.ours, t.wide, t.gmp, t.ours / t.gmp,
                  t.wide / t.gmp);
    }
  }

 private:
  std::map<std::string, double> median_;
  std::map<std::string, std::pair<double, int>> plain_;
};

void registerAll() {
  using namespace varnel;
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("add/wide", [](benchmark::State& s) { wideBinary(s, fullPool(), bigwide_add); });
  RegisterBenchmark("add/gmp", [](benchmark::State& s) { gmpBinary(s, fullPool(), mpz_add); });
  RegisterBenchmark("sub/wide", [](benchmark::State& s) { wideBinary(s, fullPool(), bigwide_sub); });
  RegisterBenchmark("sub/gmp", [](benchmark::State& s) { gmpBinary(s, fullPool(), mpz_sub); });
  RegisterBenchmark("mul_191x191/wide", [](benchmark::State& s) { wideBinary(s, halfPool(), bigwide_mul); });
  RegisterBenchmark("mul_191x191/gmp", [](benchmark::State& s) { gmpBinary(s, halfPool(), mpz_mul); });
  RegisterBenchmark("mul_383x383/wide", [](benchmark::State& s) { wideBinary(s, fullPool(), bigwide_mul); });
  RegisterBenchmark("mul_383x383/gmp", [](benchmark::State& s) { gmpBinary(s, fullPool(), mpz_mul); });
  RegisterBenchmark("quotrem_384by384/wide", [](benchmark::State& s) { wideQuotrem(s, fullPool()); });
  RegisterBenchmark("quotrem_384by384/gmp", [](benchmark::State& s) { gmpQuotrem(s, fullPool()); });
  RegisterBenchmark("quotrem_384by192/wide", [](benchmark::State& s) { wideQuotrem(s, divPool()); });
  RegisterBenchmark("quotrem_384by192/gmp", [](benchmark::State& s) { gmpQuotrem(s, divPool()); });
  RegisterBenchmark("lt/wide", [](benchmark::State& s) { widePredicate(s, bigwide_lt); });
  RegisterBenchmark("lt/gmp", [](benchmark::State& s) { gmpCompare(s); });
  RegisterBenchmark("eq/wide", [](benchmark::State& s) { widePredicate(s, bigwide_eq); });
  RegisterBenchmark("eq/gmp", [](benchmark::State& s) { gmpCompare(s); });
  RegisterBenchmark("toString/ours", [](benchmark::State& s) { oursToString(s); });
  RegisterBenchmark("toString/gmp", [](benchmark::State& s) { gmpToString(s); });
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
