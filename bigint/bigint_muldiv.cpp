// Multiplication and division of buffers and of the wide form, computed on
// the wide view: six 64-bit words, so that a word product is one 64x64->128
// multiply. Buffers are repacked from their 13 limbs of 31 bits and back.
//
// Both work on magnitudes: the signs are taken off with a masked negation and
// put back the same way, and the range checks are made on the magnitudes.
//
// Multiplication forms the low 384 bits of the product of the magnitudes
// from the 21 word products that reach them; whether the product reaches
// 2^384 follows from which words are nonzero (any other word product is at
// least 2^384 on its own) and from word 6 of the low part.
//
// Division is schoolbook division in base 2^64 with every length fixed at its
// worst case, so it runs the same steps for every operand: the divisor is
// normalised by a shift whose amount is secret (a word shift made of masked
// terms, a bit shift by a variable count, which takes the same time for every
// count), six quotient words are produced one after another, and each is
// estimated without a division instruction, from a reciprocal computed by
// Newton's iteration (multiplications only), then corrected by one masked
// add-back. The details are at divide_magnitudes.
//
// On x86-64 the carry chains are written in assembly (GCC compiles 128-bit
// carry chains into stack round trips); VARNEL_BIGINT_PORTABLE selects the
// plain C++ versions, which other processors use.
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

// V = floor((2^192 - 1) / D) for D = d1 2^64 + d0 >= 2^127 lies in
// [2^64, 2^65). First an approximation of 1/D' for D' = d1 / 2^64: a linear
// estimate (relative error at most 1/17) and four Newton steps
// Y += Y (1 - D' Y) in 64-bit fixed point with 62 fraction bits, each
// squaring the error, give Y to about 2^-60; then V = 2^128 Y lies within a
// few dozen units of the answer (d0 moves it by less than four). The exact
// remainder r = 2^192 - 1 - D V, a small signed three-word number, gives the
// missing units delta = floor(r / D), estimated as floor(r Y / 2^128) from
// the top of r: off by at most one either way, which a masked step on the
// new remainder settles.
u64 bigint_detail::reciprocal_3by2(u64 d1, u64 d0) {
  auto mulhi = [](u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); };
  // Y 2^62 = (48/17 - 32/17 D') 2^62 = 12/17 2^64 - 8/17 d1, with 1/17 = 0x0.0F0F..
  u64 y = 0xb4b4b4b4b4b4b4b4ull - mulhi(d1, 0x7878787878787878ull);
  for (int i = 0; i < 4; i++) {
    std::int64_t e = static_cast<std::int64_t>((1ull << 62) - mulhi(d1, y));  // (1 - D' Y) 2^62
    y += static_cast<u64>((static_cast<i128>(y) * e) >> 62);
  }
  // V = 4 y = vh 2^64 + vl; vh is 1, or 2 when d1 = 2^63 (Y near 2).
  u64 vl = y << 2, vh = y >> 62;
  // r = 2^192 - 1 - D V = ~(D V) modulo 2^192, in words (r2, r1, r0).
  u128 a = static_cast<u128>(d0) * vl, b = static_cast<u128>(d1) * vl;
  u64 p0 = static_cast<u64>(a);
  u64 p1 = static_cast<u64>(a >> 64) + static_cast<u64>(b);
  u64 p2 = static_cast<u64>(b >> 64) + less64(p1, static_cast<u64>(b));
  u128 h = static_cast<u128>(d0) * vh;  // + vh D 2^64
  u64 t = p1 + static_cast<u64>(h);
  p2 += static_cast<u64>(h >> 64) + d1 * vh + less64(t, p1);
  p1 = t;
  u64 r0 = ~p0, r1 = ~p1, r2 = ~p2;
  // |r| < 2^134, so r / 2^72 fits a signed word; r / D ~ (r / 2^72) Y / 2^118.
  std::int64_t rt = static_cast<std::int64_t>((r2 << 56) | (r1 >> 8));
  std::int64_t delta = static_cast<std::int64_t>((static_cast<i128>(rt) * static_cast<i128>(y)) >> 118);
  u64 v = vl + static_cast<u64>(delta);
  // r -= delta D, with delta D = (u64)delta D - 2^64 D when delta < 0.
  u64 dl = static_cast<u64>(delta), neg = mask64(dl >> 63);
  a = static_cast<u128>(d0) * dl;
  b = static_cast<u128>(d1) * dl;
  u64 s0 = static_cast<u64>(a);
  u64 s1 = static_cast<u64>(a >> 64) + static_cast<u64>(b);
  u64 s2 = static_cast<u64>(b >> 64) + less64(s1, static_cast<u64>(b));
  t = s1 - (d0 & neg);
  s2 = s2 - (d1 & neg) - less64(s1, d0 & neg);
  s1 = t;
  u64 borrow = less64(r0, s0);
  r0 -= s0;
  t = r1 - s1;
  u64 borrow2 = less64(r1, s1) | less64(t, borrow);
  r1 = t - borrow;
  r2 = r2 - s2 - borrow2;
  // r >= D: one more; r < 0: one fewer (r - D and r are signed three-word
  // numbers; their top bits are their signs).
  u64 c0 = less64(r0, d0);
  u64 u1 = r1 - d1;
  u64 c1 = less64(r1, d1) | less64(u1, c0);
  u64 up = ((r2 - c1) >> 63) ^ 1;
  u64 down = r2 >> 63;
  return v + up - down;
}

namespace {

// Number of leading zero bits of a nonzero word.
inline u64 clz_word(u64 x) {
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  // bsr takes the same time for every nonzero operand.
  u64 index;
  __asm__("bsrq %1, %0" : "=r"(index) : "rm"(x) : "cc");
  return 63 - index;
#else
  u64 n = 0;
  for (int width = 32; width >= 1; width >>= 1) {
    u64 k = mask64(nonzero64(x >> (64 - width)) ^ 1) & static_cast<u64>(width);
    n += k;
    x <<= k;
  }
  return n;
#endif
}

// Number of leading zero bits of a nonzero 384-bit number: the top nonzero
// word is picked with masks, then its own leading zeros are counted.
inline u64 leading_zeros(const u64 x[WIDE]) {
  u64 nz[WIDE];
  for (int i = 0; i < WIDE; i++) nz[i] = nonzero64(x[i]);
  u64 above = 0, top = 0, zero_words = 0;
  for (int i = WIDE - 1; i >= 0; i--) {
    top |= x[i] & mask64(nz[i] & (above ^ 1));
    above |= nz[i];
    zero_words += above ^ 1;
  }
  return (zero_words << 6) + clz_word(top);
}

// A shift by s < 384 bits, split into a shift by s mod 64 bits and one by
// s / 64 whole words; the word shift is a sum over the six possible counts,
// each term masked by whether it is the count.
struct Shift {
  u64 bits;
  u64 word[WIDE];  // word[k]: all ones iff s / 64 == k
  explicit Shift(u64 s) : bits(s & 63) {
    for (int k = 0; k < WIDE; k++) word[k] = mask64(equal64(s >> 6, static_cast<u64>(k)));
  }
};

// out[0..NOUT) = (x[0..NIN) << s) mod 2^(64 NOUT).
template <int NIN, int NOUT>
inline void shift_left(u64 out[NOUT], const u64 x[NIN], const Shift& s) {
  u64 t[NIN + 1];  // x << (s mod 64)
#pragma GCC unroll 7
  for (int i = 0; i <= NIN; i++) {
    u64 cur = i < NIN ? x[i] : 0;
    u64 prev = i >= 1 ? x[i - 1] : 0;
    t[i] = (cur << s.bits) | ((prev >> 1) >> (63 - s.bits));
  }
#pragma GCC unroll 12
  for (int i = 0; i < NOUT; i++) {
    u64 w = 0;
#pragma GCC unroll 6
    for (int k = 0; k < WIDE; k++) {
      if (k <= i && i - k <= NIN) w |= t[i - k] & s.word[k];
    }
    out[i] = w;
  }
}

// x = x >> s over six words.
inline void shift_right(u64 x[WIDE], const Shift& s) {
  u64 t[WIDE];
#pragma GCC unroll 6
  for (int i = 0; i < WIDE; i++) {
    u64 w = 0;
#pragma GCC unroll 6
    for (int k = 0; i + k < WIDE; k++) w |= x[i + k] & s.word[k];
    t[i] = w;
  }
  for (int i = 0; i < WIDE; i++) {
    u64 next = i + 1 < WIDE ? t[i + 1] : 0;
    x[i] = (t[i] >> s.bits) | ((next << 1) << (63 - s.bits));
  }
}

// The rest of a division step, after the 3/2 division has given the digit q
// and the remainder (r1, r0) of the top three window words by the top two
// divisor words: q B[0..4) is subtracted from u[0..4) and the carry word
// from (r1, r0); if that goes below zero and keep is all ones, B[0..6) is
// added back to (u[0..4), r0, r1) and q lowered by one. Returns q.
//
// GCC turns 128-bit carry chains into stack round trips, so on x86-64 this
// is written out in assembly: straight-line code, every address from the two
// pointers alone, the add-back formed in full and kept or dropped by cmov
// (whose timing does not depend on the condition). The borrow of each word
// of the subtraction is folded into the high word of the next product, which
// has room for it (q B[i] + carry < 2^128 - 2^64).
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)

inline u64 step_low(u64 u[4], const u64 B[WIDE], u64 q, u64 keep, u64& r1, u64& r0) {
  u64 c, m, rax, rdx, sum[4];
#define VARNEL_SUBMUL_WORD(i)       \
  "movq " #i "*8(%[b]), %%rax\n\t"   \
  "mulq %[q]\n\t"                   \
  "addq %[c], %%rax\n\t"            \
  "adcq $0, %%rdx\n\t"              \
  "subq %%rax, " #i "*8(%[u])\n\t"   \
  "adcq $0, %%rdx\n\t"              \
  "movq %%rdx, %[c]\n\t"
#define VARNEL_SUM_WORD(op, i)                                          \
  "movq " #i "*8(%[u]), %%rax\n\t" op " " #i "*8(%[b]), %%rax\n\t" \
  "movq %%rax, %[s" #i "]\n\t"
#define VARNEL_KEEP_WORD(i)        \
  "movq " #i "*8(%[u]), %%rax\n\t"  \
  "cmovnzq %[s" #i "], %%rax\n\t"   \
  "movq %%rax, " #i "*8(%[u])\n\t"
  __asm__(
      "xorl %k[c], %k[c]\n\t"
      "xorl %k[m], %k[m]\n\t"
      VARNEL_SUBMUL_WORD(0) VARNEL_SUBMUL_WORD(1) VARNEL_SUBMUL_WORD(2) VARNEL_SUBMUL_WORD(3)
      "subq %[c], %[r0]\n\t"
      "sbbq $0, %[r1]\n\t"
      "sbbq $0, %[m]\n\t"  // m = all ones if that went below zero
      "andq %[keep], %[m]\n\t"
      "addq %[m], %[q]\n\t"
      VARNEL_SUM_WORD("addq", 0) VARNEL_SUM_WORD("adcq", 1) VARNEL_SUM_WORD("adcq", 2)
      VARNEL_SUM_WORD("adcq", 3)
      "movq %[r0], %[c]\n\t"
      "adcq 4*8(%[b]), %[c]\n\t"
      "movq %[r1], %%rdx\n\t"
      "adcq 5*8(%[b]), %%rdx\n\t"
      "testq %[m], %[m]\n\t"
      VARNEL_KEEP_WORD(0) VARNEL_KEEP_WORD(1) VARNEL_KEEP_WORD(2) VARNEL_KEEP_WORD(3)
      "cmovnzq %[c], %[r0]\n\t"
      "cmovnzq %%rdx, %[r1]\n\t"
      : [q] "+r"(q), [r1] "+r"(r1), [r0] "+r"(r0), [c] "=&r"(c), [m] "=&r"(m), "=&a"(rax),
        "=&d"(rdx), [s0] "=&m"(sum[0]), [s1] "=&m"(sum[1]), [s2] "=&m"(sum[2]), [s3] "=&m"(sum[3]),
        "+m"(*reinterpret_cast<u64(*)[4]>(u))
      : [u] "r"(u), [b] "r"(B), [keep] "r"(keep), "m"(*reinterpret_cast<const u64(*)[WIDE]>(B))
      : "cc");
#undef VARNEL_SUBMUL_WORD
#undef VARNEL_SUM_WORD
#undef VARNEL_KEEP_WORD
  return q;
}

#else

inline u64 step_low(u64 u[4], const u64 B[WIDE], u64 q, u64 keep, u64& r1, u64& r0) {
  u64 c = 0;
  for (int i = 0; i < 4; i++) {
    u128 p = static_cast<u128>(q) * B[i];
    u64 lo = static_cast<u64>(p) + c;
    u64 hi = static_cast<u64>(p >> 64) + less64(lo, c);
    u64 w = u[i];
    u[i] = w - lo;
    c = hi + less64(w, lo);
  }
  u64 b = less64(r0, c);
  r0 -= c;
  u64 neg = less64(r1, b) & keep;
  r1 -= b;
  u64 m = mask64(neg);
  u64* w[WIDE] = {&u[0], &u[1], &u[2], &u[3], &r0, &r1};
  c = 0;
  for (int i = 0; i < WIDE; i++) {
    u64 t = *w[i] + (B[i] & m);
    u64 c1 = less64(t, *w[i]);
    *w[i] = t + c;
    c = c1 | less64(*w[i], t);
  }
  return q - neg;
}

#endif

#if defined(VARNEL_BIGINT_FAST_PATH)
// step_low for processors with BMI2 (fast_path), with the window words in
// registers: T = q B[0..4) is formed first (mulx, one carry chain), then
// subtracted in one borrow chain from (u[0..4), r0, r1). The add-back adds
// B[i] * bit, where bit is 1 if the add-back is made: mulx again, which
// leaves the carry flag of the chain alone, so the masking fits inside it.
// The new u[3], the next step's third window word, is also left in u3, so
// that it need not make a round trip through memory.
inline u64 step_low_fast(u64 u[4], const u64 B[WIDE], u64 q, u64 keep, u64& r1, u64& r0, u64& u3) {
  u64 t0, t1, t2, t3, t4, h0, h1, rdx = q;
  __asm__(
      "mulxq 0*8(%[b]), %[t0], %[h0]\n\t"
      "mulxq 1*8(%[b]), %[t1], %[h1]\n\t"
      "addq %[h0], %[t1]\n\t"
      "mulxq 2*8(%[b]), %[t2], %[h0]\n\t"
      "adcq %[h1], %[t2]\n\t"
      "mulxq 3*8(%[b]), %[t3], %[t4]\n\t"
      "adcq %[h0], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"  // (t0 .. t4) = q B[0..4)
      "movq 0*8(%[u]), %[h0]\n\t"
      "subq %[t0], %[h0]\n\t"
      "movq %[h0], %[t0]\n\t"
      "movq 1*8(%[u]), %[h0]\n\t"
      "sbbq %[t1], %[h0]\n\t"
      "movq %[h0], %[t1]\n\t"
      "movq 2*8(%[u]), %[h0]\n\t"
      "sbbq %[t2], %[h0]\n\t"
      "movq %[h0], %[t2]\n\t"
      "movq 3*8(%[u]), %[h0]\n\t"
      "sbbq %[t3], %[h0]\n\t"
      "movq %[h0], %[t3]\n\t"
      "sbbq %[t4], %[r0]\n\t"
      "sbbq $0, %[r1]\n\t"
      "sbbq %[t4], %[t4]\n\t"  // all ones if that went below zero
      "andq %[keep], %[t4]\n\t"
      "leaq (%%rdx, %[t4]), %[h1]\n\t"  // the digit, one lower if adding back
      "movq %[t4], %%rdx\n\t"
      "negq %%rdx\n\t"  // 1 if adding back, else 0
      "mulxq 0*8(%[b]), %[h0], %[t4]\n\t"
      "addq %[h0], %[t0]\n\t"
      "mulxq 1*8(%[b]), %[h0], %[t4]\n\t"
      "adcq %[h0], %[t1]\n\t"
      "mulxq 2*8(%[b]), %[h0], %[t4]\n\t"
      "adcq %[h0], %[t2]\n\t"
      "mulxq 3*8(%[b]), %[h0], %[t4]\n\t"
      "adcq %[h0], %[t3]\n\t"
      "mulxq 4*8(%[b]), %[h0], %[t4]\n\t"
      "adcq %[h0], %[r0]\n\t"
      "mulxq 5*8(%[b]), %[h0], %[t4]\n\t"
      "adcq %[h0], %[r1]\n\t"
      "movq %[t0], 0*8(%[u])\n\t"
      "movq %[t1], 1*8(%[u])\n\t"
      "movq %[t2], 2*8(%[u])\n\t"
      "movq %[t3], 3*8(%[u])\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [h0] "=&r"(h0), [h1] "=&r"(h1), "+&d"(rdx), [r0] "+&r"(r0), [r1] "+&r"(r1)
      : [u] "r"(u), [b] "r"(B), [keep] "rm"(keep)
      // u and B as a memory clobber rather than memory operands, whose
      // addresses would take registers that -O0 does not have to spare.
      : "cc", "memory");
  u3 = t3;
  return h1;
}
#endif

// Unsigned division of magnitudes, B != 0: Q = A / B, R = A % B.
//
// Schoolbook division in base 2^64 sized for the worst case: B is shifted
// left until its top bit is bit 383, A by the same amount into 12 words, and
// six quotient words are produced whatever the true lengths. Each digit is
// the 3/2 quotient of the top three remainder words by the top two divisor
// words, which is the true digit or one more; its 3/2 remainder stands for
// the top of the new remainder, so only the low four divisor words are
// multiplied and subtracted, then one add-back is made, masked by the sign.
// When the top two remainder words equal the divisor's (the 3/2 division
// needs them smaller) the digit is exactly 2^64 - 1 and the top of the new
// remainder is (d1, d0) plus the third word; both are chosen by mask.
template <bool FAST>
void divide_magnitudes(u64 Q[WIDE], u64 R[WIDE], const u64 A[WIDE], const u64 B[WIDE]) {
  const Shift s(leading_zeros(B));
  u64 Bn[WIDE], N[2 * WIDE];
  shift_left<WIDE, WIDE>(Bn, B, s);
  shift_left<WIDE, 2 * WIDE>(N, A, s);
  const u64 d1 = Bn[WIDE - 1], d0 = Bn[WIDE - 2];
  const u64 v = reciprocal_3by2(d1, d0);
  // (n2, n1) are the top two words of the running remainder, which is
  // below Bn; step j brings in N[j] and leaves the new remainder in
  // N[j .. j+4) and (n2, n1).
  u64 n2 = N[2 * WIDE - 1], n1 = N[2 * WIDE - 2], n0 = N[2 * WIDE - 3];
  for (int j = WIDE - 1; j >= 0; j--) {
    u64* u = N + j;  // n0 is u[4]
    // When (n2, n1) = (d1, d0) the 3/2 division's result is meaningless
    // (but harmless arithmetic) and is replaced below.
    u64 r1, r0;
    u64 q = div_3by2(n2, n1, n0, d1, d0, v, &r1, &r0);
    u64 top_eq = mask64(equal64(n2, d1) & equal64(n1, d0));
    u64 e0 = d0 + n0;
    u64 e1 = d1 + less64(e0, d0);
    q |= top_eq;
    r0 = (r0 & ~top_eq) | (e0 & top_eq);
    r1 = (r1 & ~top_eq) | (e1 & top_eq);
#if defined(VARNEL_BIGINT_FAST_PATH)
    if (FAST) {
      Q[j] = step_low_fast(u, Bn, q, ~top_eq, r1, r0, n0);  // n0 = u[3], from a register
    } else {
      Q[j] = step_low(u, Bn, q, ~top_eq, r1, r0);
      n0 = u[3];
    }
#else
    Q[j] = step_low(u, Bn, q, ~top_eq, r1, r0);
    n0 = u[3];
#endif
    n2 = r1;
    n1 = r0;
  }
  for (int i = 0; i < 4; i++) R[i] = N[i];
  R[4] = n1;
  R[5] = n2;
  shift_right(R, s);
}

// Buffer view -> wide view (unpack, or unpack_fast on the fast path).
inline void load_wide(const u32* a, u64 w[WIDE]) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return unpack_fast(a, w);  // a property of the processor, not of the operands
#endif
  unpack(a, w);
}

// pack, or pack_fast on the fast path.
inline void store_wide(u32* d, const u64 w[WIDE], u32 nan) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return pack_fast(d, w, nan);
#endif
  pack(d, w, nan);
}

// The signed division behind every quotient and remainder, on wide views:
// Q = a / b truncated toward zero, R = a - b Q. Returns in zero whether b is
// 0 (both results are then meaningless) and in overflow whether Q is out of
// range (only -2^383 / -1).
void divide(u64 Q[WIDE], u64 R[WIDE], u64& zero, u64& overflow, const u64 a[WIDE], const u64 b[WIDE]) {
  u64 A[WIDE], B[WIDE];
  for (int i = 0; i < WIDE; i++) A[i] = a[i], B[i] = b[i];
  const u64 sa = A[WIDE - 1] >> 63, sb = B[WIDE - 1] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
  u64 any = 0;
  for (int i = 0; i < WIDE; i++) any |= B[i];
  zero = nonzero64(any) ^ 1;
  B[0] |= zero;  // divide by 1 instead of 0; the results are NaN anyway
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) {  // a property of the processor, not of the operands
    divide_magnitudes<true>(Q, R, A, B);
  } else {
    divide_magnitudes<false>(Q, R, A, B);
  }
#else
  divide_magnitudes<false>(Q, R, A, B);
#endif
  const u64 qneg = sa ^ sb;
  // |Q| <= 2^383; it has bit 383 only for 2^383, which fits only as -2^383.
  overflow = (Q[5] >> 63) & (qneg ^ 1);
  cond_negate(Q, qneg);
  cond_negate(R, sa);
}

// Buffers: quotient to qd, then remainder to rd. Both operands are read in
// full before either is written, so qd and rd may be operands.
void divide_buffers(u32* qd, u32* rd, const u32* a, const u32* b) {
  u64 A[WIDE], B[WIDE], Q[WIDE], R[WIDE], zero, overflow;
  load_wide(a, A);
  load_wide(b, B);
  const u32 nan = header_nan(a[0]) | header_nan(b[0]);
  divide(Q, R, zero, overflow, A, B);
  store_wide(qd, Q, nan | static_cast<u32>(zero | overflow));
  store_wide(rd, R, nan | static_cast<u32>(zero));
}

// d = w, NaN (with zero value words) when nan is 1; word by word, as the
// words were just stored that way.
inline void store_big(BigWide* d, const u64 w[WIDE], u64 nan) {
  const u64 keep = ~mask64(nan);
  for (int i = 0; i < WIDE; i++) d->w[i] = opaque(w[i] & keep);
  d->nan = nan;
}

inline u64 wide_nan(const BigWide* a, const BigWide* b) { return nonzero64(a->nan | b->nan); }

// The same for the wide form.
void divide_wide(BigWide* qd, BigWide* rd, const BigWide* a, const BigWide* b) {
  u64 Q[WIDE], R[WIDE], zero, overflow;
  const u64 nan = wide_nan(a, b);
  divide(Q, R, zero, overflow, a->w, b->w);
  store_big(qd, Q, nan | zero | overflow);
  store_big(rd, R, nan | zero);
}

// bigwide_mul for every processor, kept out of line so that the fast path
// does not pay for its stack frame.
__attribute__((noinline)) void mul_wide_generic(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 S[19], neg;
  const u64 nan = wide_nan(a, b) | signed_product(S, a->w, b->w, neg);
  store_negated(d->w, S + 12, neg, ~mask64(nan));
  d->nan = nan;
}

}  // namespace

void bigint_mul(u32* d, const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return mul_fast(d, a, b);  // a property of the processor
#endif
  u64 A[WIDE], B[WIDE], S[19], R[WIDE], neg;
  unpack(a, A);
  unpack(b, B);
  const u64 bad = signed_product(S, A, B, neg);
  store_negated(R, S + 12, neg, ~0ull);
  pack(d, R, header_nan(a[0]) | header_nan(b[0]) | static_cast<u32>(bad));
}

void bigint_quot(u32* d, const u32* a, const u32* b) {
  u32 r[BIGINT_WORDS];
  divide_buffers(d, r, a, b);
}

void bigint_rem(u32* d, const u32* a, const u32* b) {
  u32 q[BIGINT_WORDS];
  divide_buffers(q, d, a, b);
}

void bigint_quotrem(u32* q, u32* r, const u32* a, const u32* b) {
  divide_buffers(q, r, a, b);
  if (q == r) bigint_init(q);  // compares addresses, not values
}

void bigwide_mul(BigWide* d, const BigWide* a, const BigWide* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return mul_wide_fast(d, a, b);  // a property of the processor
#endif
  mul_wide_generic(d, a, b);
}

void bigwide_quot(BigWide* d, const BigWide* a, const BigWide* b) {
  BigWide r;
  divide_wide(d, &r, a, b);
}

void bigwide_rem(BigWide* d, const BigWide* a, const BigWide* b) {
  BigWide q;
  divide_wide(&q, d, a, b);
}

void bigwide_quotrem(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b) {
  divide_wide(q, r, a, b);
  if (q == r) *q = BigWide{{0, 0, 0, 0, 0, 0}, 1};  // compares addresses, not values
}

}  // namespace varnel
