// Constant-time check, run under valgrind memcheck: every operand byte (NaN
// flag and header included) is marked undefined before each call, so any
// branch or memory index the library derives from an operand value makes
// memcheck report "depends on uninitialised value", and --error-exitcode
// turns the report into a failure. The results are marked defined again
// before this program touches them, so its own code reports nothing.
//
// The buffer form's operations run directly, the wide-form ones through
// conversions from and to buffers (which are thus checked as well).
//
// Every operation runs once on each set of routines this build and processor
// offer: the implementation's baseline routines and, where available, the
// x86-64 routines for BMI2, ADX and AVX2.
// Valgrind's simulated processor reports no ADX (it runs adcx and adox all
// the same), so under valgrind the library would never choose the fast
// routines by itself. Hence two steps: run natively with --probe, which
// exits with 0 when this processor has the fast routines (and 3 when not),
// then under valgrind with --fast-path, which turns them on without asking.
//
// With --canary the program also branches on an undefined byte on purpose,
// to show that this set-up does catch a data-dependent branch.
#include <valgrind/memcheck.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bigint/bigint.h"
#include "bigint/bigint_checking.h"
#include "bigint/bigint_internal.h"
#include "tests/bigint/buffer_ops.h"

namespace {

using varnel::BIGINT_WORDS;
using Buf = std::array<std::uint32_t, BIGINT_WORDS>;

volatile std::uint32_t sink;

void hide(void* p, std::size_t n) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void reveal(void* p, std::size_t n) { (void)VALGRIND_MAKE_MEM_DEFINED(p, n); }

void consume(Buf& b) {
  reveal(b.data(), sizeof(Buf));
  for (std::uint32_t w : b) sink = sink + w;
}

void consume(std::uint32_t w) {
  reveal(&w, sizeof w);
  sink = sink + w;
}

// Operands covering the cases a value-dependent path would treat apart:
// zero, small, negative, both extremes, NaN, long and short divisors.
std::vector<Buf> operands() {
  using namespace varnel;
  std::vector<Buf> out;
  Buf b;
  bigint_init(b.data());
  out.push_back(b);  // NaN
  for (std::uint32_t w : {0u, 1u, 2u, 7u, 10u, 0xffffffffu}) {
    bigint_set_word(b.data(), w);
    out.push_back(b);
  }
  std::vector<unsigned char> bytes(48, 0xff);
  bytes[0] = 0x7f;
  Buf max;
  bigint_read_from_bytes(max.data(), bytes.data(), 48);  // 2^383 - 1
  out.push_back(max);
  for (std::size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(0x9e * i + 0x37);
  bytes[0] = 0x51;
  bigint_read_from_bytes(b.data(), bytes.data(), 48);  // a long value
  out.push_back(b);
  bigint_read_from_bytes(b.data(), bytes.data() + 20, 28);  // a middling one
  out.push_back(b);
  std::size_t n = out.size();
  for (std::size_t i = 1; i < n; i++) {  // the negatives
    testing::negate(b.data(), out[i].data());
    out.push_back(b);
  }
  Buf one, min;
  bigint_set_word(one.data(), 1);
  testing::negate(b.data(), max.data());
  testing::viaWide<bigwide_sub>(min.data(), b.data(), one.data());  // -2^383
  out.push_back(min);
  return out;
}

using BinFn = void (*)(std::uint32_t*, const std::uint32_t*, const std::uint32_t*);
using PredFn = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*);

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel;
  using varnel::testing::viaWide;
  const BinFn bin[] = {viaWide<bigwide_add>, viaWide<bigwide_sub>, viaWide<bigwide_mul>, viaWide<bigwide_quot>,
                       viaWide<bigwide_rem>};
  const PredFn pred[] = {viaWide<bigwide_eq>, viaWide<bigwide_lt>, viaWide<bigwide_gt>, viaWide<bigwide_le>,
                         viaWide<bigwide_ge>};
  bool probe = false, assume_fast = false, canary = false;
  for (int i = 1; i < argc; i++) {
    probe |= std::strcmp(argv[i], "--probe") == 0;
    assume_fast |= std::strcmp(argv[i], "--fast-path") == 0;
    canary |= std::strcmp(argv[i], "--canary") == 0;
  }
  if (probe) {
    const bool fast = bigint_detail::use_fast_path(true);
    std::printf("fast routines: %s\n", fast ? "yes" : "no");
    return fast ? 0 : 3;
  }
  const std::vector<Buf> vals = operands();
  int calls = 0;
  std::vector<bool> paths{false};
  const auto fast_on = [&] { return assume_fast ? bigint_assume_fast_routines() : bigint_detail::use_fast_path(true); };
  if (fast_on()) paths.push_back(true);
  for (bool fast : paths) {
    if (fast) {
      fast_on();
    } else {
      bigint_detail::use_fast_path(false);
    }
    for (const Buf& av : vals) {
      for (const Buf& bv : vals) {
        for (BinFn f : bin) {
          Buf a = av, b = bv, d;
          hide(a.data(), sizeof a);
          hide(b.data(), sizeof b);
          f(d.data(), a.data(), b.data());
          consume(d);
          hide(a.data(), sizeof a);
          f(a.data(), a.data(), b.data());  // in place, as the literal builder does
          consume(a);
          calls += 2;
        }
        Buf a = av, b = bv, q, r;
        hide(a.data(), sizeof a);
        hide(b.data(), sizeof b);
        varnel::testing::viaWideQuotrem(q.data(), r.data(), a.data(), b.data());
        consume(q);
        consume(r);
        for (PredFn f : pred) consume(f(a.data(), b.data()));
        calls += 7;
      }
      Buf a = av, d;
      hide(a.data(), sizeof a);
      bigint_copy(d.data(), a.data());
      consume(d);
      consume(bigint_isnan(a.data()));
      calls += 2;
    }
  }
  std::uint32_t w = 123456789;
  hide(&w, sizeof w);
  Buf d;
  bigint_set_word(d.data(), w);
  consume(d);
  std::vector<unsigned char> bytes(60, 0xa5);
  for (std::uint32_t len : {0u, 1u, 36u, 47u, 48u, 60u}) {
    hide(bytes.data(), bytes.size());
    bigint_read_from_bytes(d.data(), bytes.data(), len);
    consume(d);
    calls += 1;
  }
  // The secret's reader: its length is as secret as its bytes.
  for (std::uint32_t len : {0u, 1u, 36u}) {
    std::uint32_t hidden = len;
    hide(bytes.data(), bytes.size());
    hide(&hidden, sizeof hidden);
    bigint_read_from_bytes_secret_length(d.data(), bytes.data(), 36, hidden);
    consume(d);
    calls += 1;
  }
  if (canary) {
    unsigned char secret = 1;
    hide(&secret, 1);
    if (secret != 0) sink = sink + 1;  // the leak memcheck must report
  }
  std::printf("%d calls on %zu operands, %zu implementation(s)\n", calls, vals.size(), paths.size());
  return 0;
}
