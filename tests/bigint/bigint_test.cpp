// Differential tests of the 384-bit integers against GMP's exact arithmetic,
// for the buffer form's operations and, through conversions, the wide-form
// ones.
//
// Every result buffer is decoded independently of the library (limb by limb)
// and checked for the exact layout: header 396 with or without the NaN flag,
// bit 31 of every limb clear, the value sign-extended through the top limb,
// and every NaN buffer identical to a freshly initialised one. The expected
// values are GMP's exact results with the 384-bit rules applied: NaN when an
// operand is NaN or the exact result lies outside [-2^383, 2^383 - 1].
#include "bigint/bigint.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bigint/bigint_internal.h"
#include "bigint/bigint_text.h"
#include "tests/bigint/buffer_ops.h"

namespace varnel {
namespace {

using Buf = std::array<std::uint32_t, BIGINT_WORDS>;
using Val = std::optional<mpz_class>;  // nullopt is NaN
const Val NaN = std::nullopt;

mpz_class pow2(unsigned k) { return mpz_class(1) << k; }
const mpz_class kMin = -pow2(383);
const mpz_class kMax = pow2(383) - 1;

Val fit(const mpz_class& v) { return v >= kMin && v <= kMax ? Val(v) : NaN; }

// Builds a buffer from the value without going through the library.
Buf make(const Val& v) {
  Buf b{};
  if (!v) {
    b[0] = 0x80000000u | 396u;
    return b;
  }
  b[0] = 396;
  mpz_class y = *v;
  mpz_fdiv_r_2exp(y.get_mpz_t(), y.get_mpz_t(), 403);  // 403-bit two's complement
  for (int i = 1; i < BIGINT_WORDS; i++) {
    mpz_class limb;
    mpz_fdiv_r_2exp(limb.get_mpz_t(), y.get_mpz_t(), 31);
    b[i] = static_cast<std::uint32_t>(limb.get_ui());
    y >>= 31;
  }
  return b;
}

// Decodes a buffer, checking the layout; the failure message names the fault.
Val decode(const Buf& b, std::string* fault) {
  if (b[0] == (0x80000000u | 396u)) {
    if (b != make(NaN)) *fault = "NaN buffer with nonzero limbs";
    return NaN;
  }
  if (b[0] != 396u) *fault = "bad header";
  mpz_class y = 0;
  for (int i = BIGINT_WORDS - 1; i >= 1; i--) {
    if (b[i] >> 31) *fault = "limb with bit 31 set";
    y = (y << 31) + b[i];
  }
  if (mpz_tstbit(y.get_mpz_t(), 402)) y -= pow2(403);
  if (!fit(y)) *fault = "limbs not a sign-extended 384-bit value";
  return y;
}

std::string show(const Val& v) { return v ? v->get_str(16) : std::string("NaN"); }

// Expects buffer b to hold exactly `want`.
#define EXPECT_HOLDS(b, want, ctx)                          \
  do {                                                      \
    std::string fault_;                                     \
    Val got_ = decode(b, &fault_);                          \
    EXPECT_TRUE(fault_.empty()) << fault_ << " in " << ctx; \
    EXPECT_EQ(show(got_), show(want)) << ctx;               \
  } while (0)

using BinFn = void (*)(std::uint32_t*, const std::uint32_t*, const std::uint32_t*);
using PredFn = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*);

struct BinOp {
  const char* name;
  BinFn fn;
  Val (*ref)(const mpz_class&, const mpz_class&);
};

const BinOp kBinOps[] = {
    {"add", testing::viaWide<bigwide_add>, [](const mpz_class& a, const mpz_class& b) { return fit(a + b); }},
    {"mul", testing::viaWide<bigwide_mul>, [](const mpz_class& a, const mpz_class& b) { return fit(a * b); }},
    {"wide add", testing::viaWide<bigwide_add>, [](const mpz_class& a, const mpz_class& b) { return fit(a + b); }},
    {"wide sub", testing::viaWide<bigwide_sub>, [](const mpz_class& a, const mpz_class& b) { return fit(a - b); }},
    {"wide mul", testing::viaWide<bigwide_mul>, [](const mpz_class& a, const mpz_class& b) { return fit(a * b); }},
    // gmpxx's / and % truncate toward zero; the remainder takes the dividend's sign.
    {"wide quot", testing::viaWide<bigwide_quot>,
     [](const mpz_class& a, const mpz_class& b) { return b == 0 ? NaN : fit(a / b); }},
    {"wide rem", testing::viaWide<bigwide_rem>,
     [](const mpz_class& a, const mpz_class& b) { return b == 0 ? NaN : fit(a % b); }},
};

struct PredOp {
  const char* name;
  PredFn fn;
  bool (*ref)(const mpz_class&, const mpz_class&);
};

const PredOp kPredOps[] = {
    {"wide eq", testing::viaWide<bigwide_eq>, [](const mpz_class& a, const mpz_class& b) { return a == b; }},
    {"wide lt", testing::viaWide<bigwide_lt>, [](const mpz_class& a, const mpz_class& b) { return a < b; }},
    {"wide gt", testing::viaWide<bigwide_gt>, [](const mpz_class& a, const mpz_class& b) { return a > b; }},
    {"wide le", testing::viaWide<bigwide_le>, [](const mpz_class& a, const mpz_class& b) { return a <= b; }},
    {"wide ge", testing::viaWide<bigwide_ge>, [](const mpz_class& a, const mpz_class& b) { return a >= b; }},
};

// Runs every two-operand operation on (a, b), with every way of aliasing the
// destination, and checks the operands are left alone.
void checkPair(const Val& a, const Val& b) {
  const Buf A = make(a), B = make(b);
  const std::string ctx = "a=" + show(a) + " b=" + show(b);
  for (const BinOp& op : kBinOps) {
    Val want = (a && b) ? op.ref(*a, *b) : NaN;
    Buf x = A, y = B, d{};
    op.fn(d.data(), x.data(), y.data());
    EXPECT_HOLDS(d, want, std::string(op.name) + " " + ctx);
    EXPECT_TRUE(x == A && y == B) << op.name << " changed an operand; " << ctx;
    Buf da = A;
    op.fn(da.data(), da.data(), y.data());
    EXPECT_HOLDS(da, want, std::string(op.name) + " d==a " + ctx);
    Buf db = B;
    op.fn(db.data(), x.data(), db.data());
    EXPECT_HOLDS(db, want, std::string(op.name) + " d==b " + ctx);
  }
  // quotrem in one call, also with results written over the operands.
  Val wq = (a && b && *b != 0) ? fit(*a / *b) : NaN;
  Val wr = (a && b && *b != 0) ? fit(*a % *b) : NaN;
  {
    const auto quotrem = testing::viaWideQuotrem;
    const std::string name = "wide quotrem ";
    Buf q{}, r{}, x = A, y = B;
    quotrem(q.data(), r.data(), x.data(), y.data());
    EXPECT_HOLDS(q, wq, name + "q " + ctx);
    EXPECT_HOLDS(r, wr, name + "r " + ctx);
    quotrem(x.data(), y.data(), x.data(), y.data());
    EXPECT_HOLDS(x, wq, name + "q==a " + ctx);
    EXPECT_HOLDS(y, wr, name + "r==b " + ctx);
    x = A, y = B;
    quotrem(y.data(), x.data(), x.data(), y.data());
    EXPECT_HOLDS(y, wq, name + "q==b " + ctx);
    EXPECT_HOLDS(x, wr, name + "r==a " + ctx);
  }
  for (const PredOp& op : kPredOps) {
    std::uint32_t want = (a && b && op.ref(*a, *b)) ? 1 : 0;
    EXPECT_EQ(op.fn(A.data(), B.data()), want) << op.name << " " << ctx;
  }
}

// The same buffer as both operands (and destination).
void checkSelf(const Val& a) {
  const Buf A = make(a);
  for (const BinOp& op : kBinOps) {
    Buf d = A;
    op.fn(d.data(), d.data(), d.data());
    EXPECT_HOLDS(d, a ? op.ref(*a, *a) : NaN, std::string(op.name) + " d==a==b a=" + show(a));
  }
}

void checkUnary(const Val& a) {
  const Buf A = make(a);
  const std::string ctx = "a=" + show(a);
  Buf c{};
  bigint_copy(c.data(), A.data());
  EXPECT_TRUE(c == A) << "copy " << ctx;
  EXPECT_EQ(bigint_isnan(A.data()), a ? 0u : 1u) << ctx;
  // The wide form holds the same value, and converts back to the same bytes.
  BigWide w;
  bigwide_from_buffer(&w, A.data());
  Buf back{};
  bigwide_to_buffer(back.data(), &w);
  EXPECT_TRUE(back == A) << "buffer -> wide -> buffer " << ctx;
  std::string text = "NaN";
  if (a) {
    mpz_class m = abs(*a);
    text = (*a < 0 ? "~" : "") + m.get_str(10);
  }
  Buf t = A;
  EXPECT_EQ(bigintToDecimalVariableTime(t.data()), text) << ctx;
  EXPECT_TRUE(t == A) << "bigintToDecimalVariableTime changed its input; " << ctx;
}

// 0, +-1, +-2^k, +-(2^k - 1), +-(2^k + 1) for k in `ks`, the extremes and NaN.
std::vector<Val> edgeValues(const std::vector<unsigned>& ks) {
  std::vector<Val> out{mpz_class(0), kMin, kMax, NaN};
  for (unsigned k : ks) {
    for (const mpz_class& m : {pow2(k), mpz_class(pow2(k) - 1), mpz_class(pow2(k) + 1)}) {
      for (const mpz_class& v : {m, mpz_class(-m)}) {
        if (fit(v) && v != 0) out.push_back(v);
      }
    }
  }
  return out;
}

std::vector<unsigned> allExponents() {
  std::vector<unsigned> ks;
  for (unsigned k = 0; k < 384; k++) ks.push_back(k);
  return ks;
}

// Exponents around word and limb boundaries, and the top of the range.
const std::vector<unsigned> kPairExponents = {0,   1,   2,   3,   7,   8,   30,  31,  32,  33,  61,  62,  63,  64,
                                              65,  92,  93,  124, 127, 128, 129, 155, 186, 190, 191, 192, 193, 217,
                                              248, 255, 256, 279, 310, 319, 320, 341, 372, 380, 381, 382, 383};

// Random operands of mixed sizes: a random bit length, random bits, a random
// sign; sometimes a run of ones or a power of two; now and then NaN.
class Gen {
 public:
  explicit Gen(unsigned long seed) : rng_(seed) {
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, seed);
  }
  ~Gen() { gmp_randclear(state_); }
  Gen(const Gen&) = delete;
  Gen& operator=(const Gen&) = delete;

  Val value() {
    unsigned kind = pick(40);
    if (kind == 0) return NaN;
    unsigned bits = pick(385);
    mpz_class v;
    if (kind == 1) {
      v = pow2(bits) - 1;
    } else if (kind == 2) {
      v = pow2(bits);
    } else {
      mpz_urandomb(v.get_mpz_t(), state_, bits);
    }
    if (pick(2) == 1) v = -v;
    if (!fit(v)) v = pick(2) == 1 ? kMin : kMax;
    return v;
  }
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937_64 rng_;
  gmp_randstate_t state_;
};

// The x86-64 implementation has baseline routines and, for processors with
// AVX2, BMI2 and ADX, a second set chosen at start-up. The suites below run
// once on each that this processor and build offer ("generic", "fast"); the
// portable implementation is tested by a binary of its own
// (bigint_tests_portable), whose only set is "generic".
class BothPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(bigint_detail::use_fast_path(GetParam()), GetParam()); }
  void TearDown() override { bigint_detail::use_fast_path(true); }  // the start-up choice
};

std::vector<bool> availablePaths() {
  std::vector<bool> paths{false};
  if (bigint_detail::use_fast_path(true)) paths.push_back(true);  // the start-up choice again
  return paths;
}

std::string pathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "fast" : "generic"; }

#define BOTH_PATHS(suite)            \
  class suite : public BothPaths {}; \
  INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::ValuesIn(availablePaths()), pathName)

BOTH_PATHS(BigintEdges);
BOTH_PATHS(BigintRandom);
BOTH_PATHS(BigintGlue);
BOTH_PATHS(BigintText);

TEST_P(BigintEdges, AllPairsOfEdgeValues) {
  std::vector<Val> vals = edgeValues(kPairExponents);
  for (const Val& a : vals) {
    checkSelf(a);
    for (const Val& b : vals) checkPair(a, b);
  }
}

TEST_P(BigintEdges, UnaryOperationsOnEveryPowerOfTwoNeighbour) {
  for (const Val& a : edgeValues(allExponents())) checkUnary(a);
}

TEST_P(BigintRandom, BinaryOperations) {
  Gen gen(1);
  for (int i = 0; i < 20000; i++) checkPair(gen.value(), gen.value());
}

TEST_P(BigintRandom, UnaryOperations) {
  Gen gen(2);
  for (int i = 0; i < 10000; i++) checkUnary(gen.value());
}

// Literal-style values: a dividend far larger than the divisor makes the
// quotient long, which random pairs of random lengths hit only now and then.
TEST_P(BigintRandom, LongQuotients) {
  Gen gen(3);
  for (int i = 0; i < 5000; i++) {
    Val a = gen.value();
    mpz_class b = gen.pick(1u << 20) + 1;
    if (gen.pick(2) == 1) b = -b;
    checkPair(a, b);
  }
}

// Divisions in which the running remainder's top two words equal the
// divisor's, the one case the digit estimate treats apart: with
// B = 2^t + c (c < 2^(t-128), so the shifted divisor has low words) and
// A = 2^(t + 64 k), the remainder before one of the steps is exactly 2^383
// in the shifted scale, whose top words match the shifted divisor's. With
// B = 2^t - 1 and A = 2^(t + 64 k) - 2^(t + 64 k - 192), the shifted top
// words are all ones and the third remainder word too, so the top of the
// new remainder is computed with a wrap-around.
TEST_P(BigintRandom, RemainderTopEqualToDivisorTop) {
  Gen gen(7);
  for (unsigned t = 129; t <= 319; t++) {
    for (unsigned k = 1; t + 64 * k <= 383; k++) {
      mpz_class c = 1 + gen.pick(1000);
      if (gen.pick(2) == 1) c = pow2(t - 129) + gen.pick(1000);
      const mpz_class b = pow2(t) + c;
      const mpz_class a = pow2(t + 64 * k);
      checkPair(mpz_class(-a), b);  // -2^383 when t + 64 k = 383
      if (!fit(a)) continue;
      checkPair(a, b);
      checkPair(mpz_class(a + gen.pick(1u << 30)), mpz_class(-b));
      if (t >= 193 && t + 64 * k < 383) {
        const mpz_class ones = pow2(t) - 1;
        const mpz_class a2 = a - pow2(t + 64 * k - 192);
        checkPair(a2, ones);
        checkPair(mpz_class(-a2), ones);
      }
    }
  }
}

TEST(BigintBytes, ReadFromBytesMatchesBigEndianValue) {
  Gen gen(4);
  for (int i = 0; i < 20000; i++) {
    std::uint32_t len = gen.pick(65);
    std::vector<unsigned char> bytes(len);
    std::uint32_t zeros = gen.pick(len + 1);  // leading zero bytes keep long inputs in range
    for (std::uint32_t j = zeros; j < len; j++) bytes[j] = static_cast<unsigned char>(gen.pick(256));
    if (len > 0 && gen.pick(8) == 0) bytes[zeros == len ? 0 : zeros] = 0x80;
    mpz_class v = 0;
    if (len > 0) mpz_import(v.get_mpz_t(), len, 1, 1, 0, 0, bytes.data());
    Buf d;
    d.fill(0xdeadbeefu);
    bigint_read_from_bytes(d.data(), bytes.data(), len);
    EXPECT_HOLDS(d, fit(v), "read_from_bytes len=" + std::to_string(len));
  }
}

// The secret-length reader gives what the public-length reader gives for
// the first len bytes, whatever lies past them; 47 bytes of 0xff is the
// largest value it can be asked for.
TEST(BigintBytes, SecretLengthReadMatchesPublicLengthRead) {
  Gen gen(5);
  for (std::uint32_t cap : {0u, 1u, 36u, 47u}) {
    for (std::uint32_t len = 0; len <= cap; len++) {
      for (int round = 0; round < 20; round++) {
        std::vector<unsigned char> bytes(cap + 1);
        for (auto& b : bytes) b = static_cast<unsigned char>(round == 0 ? 0xff : gen.pick(256));
        Buf expected, d;
        bigint_read_from_bytes(expected.data(), bytes.data(), len);
        d.fill(0xdeadbeefu);
        bigint_read_from_bytes_secret_length(d.data(), bytes.data(), cap, len);
        EXPECT_EQ(d, expected) << "cap " << cap << " len " << len << " round " << round;
      }
    }
  }
  std::vector<unsigned char> ff(47, 0xff);
  Buf d;
  bigint_read_from_bytes_secret_length(d.data(), ff.data(), 47, 47);
  EXPECT_HOLDS(d, pow2(376) - 1, "47 x 0xff");
  const unsigned char a[] = {'A', 'B'};
  bigint_read_from_bytes_secret_length(d.data(), a, 2, 1);
  EXPECT_HOLDS(d, mpz_class(65), "A");
}

TEST(BigintBytes, FixedCases) {
  Buf d;
  bigint_read_from_bytes(d.data(), nullptr, 0);
  EXPECT_HOLDS(d, mpz_class(0), "len 0");
  std::vector<unsigned char> ff(36, 0xff);
  bigint_read_from_bytes(d.data(), ff.data(), 36);
  EXPECT_HOLDS(d, pow2(288) - 1, "36 x 0xff");
  std::vector<unsigned char> top(48, 0);
  top[0] = 0x80;
  bigint_read_from_bytes(d.data(), top.data(), 48);
  EXPECT_HOLDS(d, NaN, "2^383");
  top[0] = 0x7f;
  bigint_read_from_bytes(d.data(), top.data(), 48);
  EXPECT_HOLDS(d, pow2(383) - pow2(376), "0x7f then 47 zeros");
  std::vector<unsigned char> longOne(100, 0);
  longOne[99] = 1;
  bigint_read_from_bytes(d.data(), longOne.data(), 100);
  EXPECT_HOLDS(d, mpz_class(1), "100 bytes holding 1");
  longOne[0] = 1;
  bigint_read_from_bytes(d.data(), longOne.data(), 100);
  EXPECT_HOLDS(d, NaN, "100 bytes, top byte set");
}

TEST_P(BigintGlue, InitAndSetWord) {
  Buf d;
  d.fill(0x12345678u);
  bigint_init(d.data());
  EXPECT_HOLDS(d, NaN, "init");
  for (std::uint32_t w : {0u, 1u, 9u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu}) {
    d.fill(0xffffffffu);
    bigint_set_word(d.data(), w);
    EXPECT_HOLDS(d, mpz_class(w), "set_word " + std::to_string(w));
  }
  EXPECT_EQ(BIGINT_SIZE_IN_BYTES, 56u);
  EXPECT_EQ(BIGINT_NUM_BITS, 384u);
}

// A buffer whose header does not say 384 bits is treated as NaN.
TEST_P(BigintGlue, ForeignHeaderCountsAsNaN) {
  Buf a = make(mpz_class(5));
  a[0] = 0;
  Buf one = make(mpz_class(1));
  for (const BinOp& op : kBinOps) {
    Buf d{}, e{};
    op.fn(d.data(), a.data(), one.data());
    EXPECT_HOLDS(d, NaN, std::string(op.name) + " with header 0 first");
    op.fn(e.data(), one.data(), a.data());
    EXPECT_HOLDS(e, NaN, std::string(op.name) + " with header 0 second");
  }
  EXPECT_EQ(testing::viaWide<bigwide_eq>(a.data(), a.data()), 0u);
}

TEST_P(BigintGlue, QuotremIntoOneBufferGivesNaN) {
  Buf a = make(mpz_class(7)), b = make(mpz_class(2)), q{};
  testing::viaWideQuotrem(q.data(), q.data(), a.data(), b.data());
  EXPECT_HOLDS(q, NaN, "q == r");
}

// The wide form's NaN: a NaN buffer or one with a foreign header converts to
// the NaN word 1 with zero value words, and any nonzero NaN word counts as
// NaN in the operations.
TEST_P(BigintGlue, WideFormNaN) {
  Buf a = make(mpz_class(5));
  a[0] = 0;
  for (const Buf& buf : {a, make(NaN)}) {
    BigWide w;
    bigwide_from_buffer(&w, buf.data());
    EXPECT_EQ(w.nan, 1u);
    for (std::uint64_t x : w.w) EXPECT_EQ(x, 0u);
  }
  BigWide five, odd, d;
  bigwide_from_buffer(&five, make(mpz_class(5)).data());
  odd = five;
  odd.nan = 0x100;
  bigwide_add(&d, &five, &odd);
  Buf out{};
  bigwide_to_buffer(out.data(), &d);
  EXPECT_HOLDS(out, NaN, "add with NaN word 0x100");
  EXPECT_EQ(bigwide_eq(&odd, &odd), 0u);
  EXPECT_EQ(bigwide_le(&five, &odd), 0u);
}

struct Fixed {
  const char* what;
  BinFn fn;
  mpz_class a, b;
  Val want;
};

TEST_P(BigintGlue, DocumentedCases) {
  const BinFn quot = testing::viaWide<bigwide_quot>, rem = testing::viaWide<bigwide_rem>;
  const BinFn sub = testing::viaWide<bigwide_sub>;
  const Fixed cases[] = {
      {"7/2", quot, 7, 2, mpz_class(3)},
      {"7%2", rem, 7, 2, mpz_class(1)},
      {"-7/2", quot, -7, 2, mpz_class(-3)},
      {"-7%2", rem, -7, 2, mpz_class(-1)},
      {"7/-2", quot, 7, -2, mpz_class(-3)},
      {"7%-2", rem, 7, -2, mpz_class(1)},
      {"-7/-2", quot, -7, -2, mpz_class(3)},
      {"-7%-2", rem, -7, -2, mpz_class(-1)},
      {"5/0", quot, 5, 0, NaN},
      {"5%0", rem, 5, 0, NaN},
      {"0/0", quot, 0, 0, NaN},
      {"max+1", testing::viaWide<bigwide_add>, kMax, 1, NaN},
      {"min-1", sub, kMin, 1, NaN},
      {"0-min", sub, 0, kMin, NaN},
      {"2^192*2^191", testing::viaWide<bigwide_mul>, pow2(192), pow2(191), NaN},
      {"2^191*2^191", testing::viaWide<bigwide_mul>, pow2(191), pow2(191), pow2(382)},
      {"2^191*-2^192", testing::viaWide<bigwide_mul>, pow2(191), -pow2(192), kMin},
      {"min/-1", quot, kMin, -1, NaN},
      {"min%-1", rem, kMin, -1, mpz_class(0)},
      {"min/1", quot, kMin, 1, kMin},
      {"min/min", quot, kMin, kMin, mpz_class(1)},
  };
  for (const Fixed& c : cases) {
    Buf a = make(c.a), b = make(c.b), d{};
    c.fn(d.data(), a.data(), b.data());
    EXPECT_HOLDS(d, c.want, c.what);
  }
  Buf nan = make(NaN);
  for (const PredOp& op : kPredOps) EXPECT_EQ(op.fn(nan.data(), nan.data()), 0u) << op.name;
}

TEST_P(BigintText, FixedTexts) {
  const std::pair<Val, std::string> cases[] = {
      {mpz_class(0), "0"},     {mpz_class(7), "7"}, {mpz_class(10), "10"},  {mpz_class(-1), "~1"},
      {mpz_class(-10), "~10"}, {NaN, "NaN"},        {kMax, kMax.get_str()}, {kMin, "~" + pow2(383).get_str()},
  };
  for (const auto& [v, text] : cases) {
    Buf b = make(v);
    const Buf before = b;
    EXPECT_EQ(bigintToDecimalVariableTime(b.data()), text);
    EXPECT_TRUE(b == before) << "bigintToDecimalVariableTime changed its input";
  }
  EXPECT_EQ(kMax.get_str().size(), 116u);
}

// Literals: the value of every text GMP reads, NaN from 2^383 on, leading
// zeros ignored, and long texts that overflow early stay NaN.
TEST_P(BigintText, DecimalLiterals) {
  std::vector<std::string> texts = {"0",
                                    "7",
                                    "10",
                                    "0000",
                                    "007",
                                    "123456789012345678901234567890",
                                    kMax.get_str(),
                                    pow2(383).get_str(),
                                    mpz_class(pow2(383) + 1).get_str(),
                                    "0" + kMax.get_str(),
                                    std::string(300, '9'),
                                    "1" + std::string(400, '0')};
  // Around each power of ten near the top, and at random lengths.
  for (int digits = 110; digits <= 117; digits++) texts.push_back("9" + std::string(digits - 1, '9'));
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200; i++) {
    std::string t(1 + rng() % 120, '0');
    for (char& c : t) c = static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    Buf d;
    d.fill(0xffffffffu);
    bigintFromDecimal(d.data(), t);
    EXPECT_HOLDS(d, fit(mpz_class(t, 10)), "literal " + t.substr(0, 40));
  }
}

// The two-word reciprocal and the 3/2 digit division behind the quotient
// digits, against GMP, on divisors at the ends of the range and at random.
TEST(BigintDetail, ThreeByTwoDivisionIsExact) {
  std::mt19937_64 rng(6);
  auto u64v = [](std::uint64_t hi, std::uint64_t lo) -> mpz_class {
    return (mpz_class(static_cast<unsigned long>(hi)) << 64) + static_cast<unsigned long>(lo);
  };
  const std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  const std::uint64_t ends[] = {0, 1, 2, top - 1, top, top + 1, ones - 1, ones};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> divisors;
  for (std::uint64_t d1 : {top, top + 1, ones - 1, ones}) {
    for (std::uint64_t d0 : ends) divisors.push_back({d1, d0});
  }
  for (std::uint64_t k = 0; k < 2000; k++) {  // both ends of the top word
    divisors.push_back({top + k, rng()});
    divisors.push_back({ones - k, rng()});
    divisors.push_back({top + k, ones - k});
  }
  for (int i = 0; i < 200000; i++) divisors.push_back({rng() | top, rng()});
  const mpz_class two192 = pow2(192);
  for (std::size_t n = 0; n < divisors.size(); n++) {
    const auto [d1, d0] = divisors[n];
    const mpz_class D = u64v(d1, d0);
    const mpz_class v = (two192 - 1) / D - pow2(64);
    const std::uint64_t got = bigint_detail::reciprocal_3by2(d1, d0);
    ASSERT_EQ(u64v(0, got), v) << std::hex << d1 << " " << d0;
    for (int k = 0; k < (n % 10 == 0 ? 8 : 0); k++) {
      // (u2, u1) < (d1, d0): take u2 <= d1, and u1 < d0 when u2 == d1.
      std::uint64_t u2 = k == 0 ? d1 : (k == 1 ? 0 : rng() % d1);
      std::uint64_t u1 = (u2 == d1) ? (d0 == 0 ? 0 : rng() % d0) : rng();
      if (u2 == d1 && d0 == 0) u2 = d1 - 1;
      std::uint64_t u0 = k == 2 ? ones : rng();
      const mpz_class U = (u64v(u2, u1) << 64) + static_cast<unsigned long>(u0);
      std::uint64_t r1 = 0, r0 = 0;
      const std::uint64_t q = bigint_detail::div_3by2(u2, u1, u0, d1, d0, got, &r1, &r0);
      EXPECT_EQ(u64v(0, q), U / D) << std::hex << u2 << " " << u1 << " " << u0 << " / " << d1 << " " << d0;
      EXPECT_EQ(u64v(r1, r0), U % D) << std::hex << u2 << " " << u1 << " " << u0 << " / " << d1 << " " << d0;
    }
  }
}

// The reciprocal alone, on the divisors most likely to expose a rounding
// slip: those at which floor((2^192 - 1) / D) steps from one value to the
// next (D = floor((2^192 - 1) / V) and its neighbours, for V = 2^64 + w),
// top words where the first estimate is worst (d1 near 2^63, 2^64 and the
// estimate's turning point 0xbb67ae8584caa000, and near 3 2^62) with extreme
// and random low words, and a million random divisors.
TEST(BigintDetail, ReciprocalIsExact) {
  std::mt19937_64 rng(8);
  const std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  const mpz_class two64 = pow2(64), two127 = pow2(127), two128 = pow2(128), num = pow2(192) - 1;
  auto word = [](std::uint64_t x) -> mpz_class {
    return (mpz_class(static_cast<unsigned long>(x >> 32)) << 32) + static_cast<unsigned long>(x & 0xffffffffu);
  };
  std::vector<mpz_class> divisors;
  auto add = [&](const mpz_class& d) {
    if (d >= two127 && d < two128) divisors.push_back(d);
  };
  std::vector<std::uint64_t> ws = {0, 1, 2, 3, top - 1, top, top + 1, ones - 1, ones};
  for (int i = 0; i < 100000; i++) ws.push_back(rng() >> (rng() % 64));
  for (std::uint64_t w : ws) {
    const mpz_class d = num / (two64 + word(w));
    for (int k = -2; k <= 2; k++) add(d + k);
  }
  for (std::uint64_t d1 : {top, top + (top >> 1), std::uint64_t{0xbb67ae8584caa000}, ones}) {
    for (std::uint64_t k = 0; k < 3000; k++) {
      for (std::uint64_t hi : {d1 - k, d1 + k}) {
        for (std::uint64_t lo : {std::uint64_t{0}, std::uint64_t{1}, ones, static_cast<std::uint64_t>(rng())}) {
          add((word(hi) << 64) + word(lo));
        }
      }
    }
  }
  for (int i = 0; i < 1000000; i++) add((word(rng() | top) << 64) + word(rng()));
  for (const mpz_class& d : divisors) {
    const mpz_class hi = d >> 64, lo = d - (hi << 64);
    const std::uint64_t d1 =
        (static_cast<std::uint64_t>(mpz_class(hi >> 32).get_ui()) << 32) | mpz_class(hi & 0xffffffffu).get_ui();
    const std::uint64_t d0 =
        (static_cast<std::uint64_t>(mpz_class(lo >> 32).get_ui()) << 32) | mpz_class(lo & 0xffffffffu).get_ui();
    const mpz_class want = num / d - two64;
    ASSERT_EQ(word(bigint_detail::reciprocal_3by2(d1, d0)), want) << std::hex << d1 << " " << d0;
  }
}

}  // namespace
}  // namespace varnel
