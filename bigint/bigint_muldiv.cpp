// Multiplication and division, computed on the wide view (six 64-bit words).
//
// Both work on magnitudes: the signs are taken off with a masked negation and
// put back the same way, and the range checks are made on the magnitudes.
//
// Multiplication forms the full 768-bit product of the magnitudes (36 word
// products whatever the operands), then checks the high half and bit 383.
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

// V = floor((2^128 - 1) / d) lies in [2^64, 2^65). A linear estimate of 1/D,
// D = d / 2^64, with relative error at most 1/17, goes through three Newton
// steps Y += Y (1 - D Y) in 64-bit fixed point (62 fraction bits), each
// squaring the error, to about 2^-32; one more step at 128 bits,
// V += V (2^128 - d V) / 2^128, brings V to at most five units below the
// answer (three seen over twenty million divisors) and never more than one
// above it, since a Newton step from either side lands below 2^128 / d and
// the truncations only lower it. The exact remainder 2^128 - 1 - d V then
// gives the last correction.
u64 bigint_detail::reciprocal(u64 d) {
  auto mulhi = [](u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); };
  // Y 2^62 = (48/17 - 32/17 D) 2^62 = 12/17 2^64 - 8/17 d, with 1/17 = 0x0.0F0F..
  u64 y = 0xb4b4b4b4b4b4b4b4ull - mulhi(d, 0x7878787878787878ull);
  for (int i = 0; i < 3; i++) {
    std::int64_t e = static_cast<std::int64_t>((1ull << 62) - mulhi(d, y));  // (1 - D Y) 2^62
    y += static_cast<u64>((static_cast<i128>(y) * e) >> 62);
  }
  u128 v = static_cast<u128>(y) << 2;
  // e = 2^128 - d V, small enough to be exact modulo 2^128 as a signed number.
  i128 e = static_cast<i128>(0 - static_cast<u128>(d) * v);
  v += static_cast<u128>((static_cast<i128>(v) * static_cast<std::int64_t>(e >> 64)) >> 64);
  // r = 2^128 - 1 - d V lies in [-d, 6d); delta = floor(r / d) is estimated
  // as floor(r Y / 2^64) with the 64-bit Y, which is below 1/D, so the
  // estimate is delta or delta - 1; a masked step either way finishes.
  i128 r = static_cast<i128>(~static_cast<u128>(0) - static_cast<u128>(d) * v);
  std::int64_t rs = static_cast<std::int64_t>(r >> 4);
  std::int64_t delta = static_cast<std::int64_t>((static_cast<i128>(rs) * static_cast<i128>(y)) >> 122);
  v += static_cast<u128>(static_cast<i128>(delta));
  r -= static_cast<i128>(delta) * static_cast<i128>(d);
  {  // r >= d: V is one too small
    i128 t = r - static_cast<i128>(d);
    u64 m = mask64((static_cast<u64>(static_cast<u128>(t) >> 127)) ^ 1);
    v += m & 1;
    r -= static_cast<i128>(m & d);
  }
  {  // r < 0: V is one too large
    u64 m = mask64(static_cast<u64>(static_cast<u128>(r) >> 127));
    v -= m & 1;
  }
  return static_cast<u64>(v);
}

namespace {

// P = A * B, all 12 words, row by row.
inline void mul_full(u64 P[2 * WIDE], const u64 A[WIDE], const u64 B[WIDE]) {
  u64 carry = 0;
#pragma GCC unroll 6
  for (int j = 0; j < WIDE; j++) {
    u128 t = static_cast<u128>(A[0]) * B[j] + carry;
    P[j] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  P[WIDE] = carry;
#pragma GCC unroll 6
  for (int i = 1; i < WIDE; i++) {
    carry = 0;
#pragma GCC unroll 6
    for (int j = 0; j < WIDE; j++) {
      u128 t = static_cast<u128>(A[i]) * B[j] + P[i + j] + carry;
      P[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    P[i + WIDE] = carry;
  }
}

// Number of leading zero bits of a nonzero 384-bit number: the top nonzero
// word is picked with masks, then its own leading zeros are counted by
// halving.
inline u64 leading_zeros(const u64 x[WIDE]) {
  u64 nz[WIDE];
  for (int i = 0; i < WIDE; i++) nz[i] = nonzero64(x[i]);
  u64 above = 0, top = 0, zero_words = 0;
  for (int i = WIDE - 1; i >= 0; i--) {
    top |= x[i] & mask64(nz[i] & (above ^ 1));
    above |= nz[i];
    zero_words += above ^ 1;
  }
  u64 n = 0;
  for (int width = 32; width >= 1; width >>= 1) {
    u64 k = mask64(nonzero64(top >> (64 - width)) ^ 1) & static_cast<u64>(width);
    n += k;
    top <<= k;
  }
  return (zero_words << 6) + n;
}

// out[0..NOUT) = (x[0..NIN) << s) mod 2^(64 NOUT), for s < 384: a shift by
// s mod 64 bits, then by s / 64 words in three masked stages of 1, 2, 4.
template <int NIN, int NOUT>
inline void shift_left(u64 out[NOUT], const u64 x[NIN], u64 s) {
  u64 b = s & 63;
  for (int i = 0; i < NOUT; i++) {
    u64 cur = i < NIN ? x[i] : 0;
    u64 prev = (i >= 1 && i - 1 < NIN) ? x[i - 1] : 0;
    out[i] = (cur << b) | ((prev >> 1) >> (63 - b));
  }
  for (int k = 0; k < 3; k++) {
    int step = 1 << k;
    u64 m = mask64((s >> (6 + k)) & 1);
    for (int i = NOUT - 1; i >= 0; i--) {
      u64 from = i >= step ? out[i - step] : 0;
      out[i] = (out[i] & ~m) | (from & m);
    }
  }
}

// x = x >> s over six words, for s < 384.
inline void shift_right(u64 x[WIDE], u64 s) {
  for (int k = 0; k < 3; k++) {
    int step = 1 << k;
    u64 m = mask64((s >> (6 + k)) & 1);
    for (int i = 0; i < WIDE; i++) {
      u64 from = i + step < WIDE ? x[i + step] : 0;
      x[i] = (x[i] & ~m) | (from & m);
    }
  }
  u64 b = s & 63;
  for (int i = 0; i < WIDE; i++) {
    u64 next = i + 1 < WIDE ? x[i + 1] : 0;
    x[i] = (x[i] >> b) | ((next << 1) << (63 - b));
  }
}

// floor((u1 2^64 + u0) / d) for u1 < d, d >= 2^63, v = reciprocal(d)
// (Moller and Granlund's division by an invariant word, its two adjustments
// made with masks).
inline u64 div_2by1(u64 u1, u64 u0, u64 d, u64 v) {
  u128 p = static_cast<u128>(v) * u1;
  u64 lo = static_cast<u64>(p) + u0;
  u64 q = static_cast<u64>(p >> 64) + u1 + less64(lo, u0) + 1;
  u64 r = u0 - q * d;
  u64 m = mask64(less64(lo, r));  // r > lo
  q += m;
  r += m & d;
  q += less64(r, d) ^ 1;  // r >= d
  return q;
}

// The two word loops of a division step. GCC turns 128-bit carry chains
// into stack round trips, so on x86-64 they are written out in assembly
// (straight-line code: no branches, no data-dependent addresses).
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)

// u[0..7) -= q B[0..6); returns the borrow out of u[6] (0 or 1). The borrow
// of each word is folded into the high word of the next product, which has
// room for it (q B[i] + carry < 2^128 - 2^64).
inline u64 submul(u64 u[WIDE + 1], const u64 B[WIDE], u64 q) {
  u64 c, borrow, rax, rdx;
#define VARNEL_SUBMUL_WORD(i)     \
  "movq " #i "*8(%[b]), %%rax\n\t" \
  "mulq %[q]\n\t"                 \
  "addq %[c], %%rax\n\t"          \
  "adcq $0, %%rdx\n\t"            \
  "subq %%rax, " #i "*8(%[u])\n\t" \
  "adcq $0, %%rdx\n\t"            \
  "movq %%rdx, %[c]\n\t"
  __asm__(
      "xorl %k[c], %k[c]\n\t"
      "xorl %k[br], %k[br]\n\t"
      VARNEL_SUBMUL_WORD(0) VARNEL_SUBMUL_WORD(1) VARNEL_SUBMUL_WORD(2)
      VARNEL_SUBMUL_WORD(3) VARNEL_SUBMUL_WORD(4) VARNEL_SUBMUL_WORD(5)
      "subq %[c], 6*8(%[u])\n\t"
      "adcq $0, %[br]\n\t"
      : [c] "=&r"(c), [br] "=&r"(borrow), "=&a"(rax), "=&d"(rdx),
        "+m"(*reinterpret_cast<u64(*)[WIDE + 1]>(u))
      : [u] "r"(u), [b] "r"(B), [q] "r"(q), "m"(*reinterpret_cast<const u64(*)[WIDE]>(B))
      : "cc");
#undef VARNEL_SUBMUL_WORD
  return borrow;
}

// u[0..7) += B[0..6) & m; returns the carry out of u[6] (0 or 1).
inline u64 add_masked(u64 u[WIDE + 1], const u64 B[WIDE], u64 m) {
  u64 carry;
  __asm__(
      "xorl %k[cy], %k[cy]\n\t"
      "addq %[t0], 0*8(%[u])\n\t"
      "adcq %[t1], 1*8(%[u])\n\t"
      "adcq %[t2], 2*8(%[u])\n\t"
      "adcq %[t3], 3*8(%[u])\n\t"
      "adcq %[t4], 4*8(%[u])\n\t"
      "adcq %[t5], 5*8(%[u])\n\t"
      "adcq $0, 6*8(%[u])\n\t"
      "adcq $0, %[cy]\n\t"
      : [cy] "=&r"(carry), "+m"(*reinterpret_cast<u64(*)[WIDE + 1]>(u))
      : [u] "r"(u), [t0] "r"(B[0] & m), [t1] "r"(B[1] & m), [t2] "r"(B[2] & m),
        [t3] "r"(B[3] & m), [t4] "r"(B[4] & m), [t5] "r"(B[5] & m)
      : "cc");
  return carry;
}

#else

inline u64 submul(u64 u[WIDE + 1], const u64 B[WIDE], u64 q) {
  u64 c = 0;
  for (int i = 0; i < WIDE; i++) {
    u128 p = static_cast<u128>(q) * B[i];
    u64 lo = static_cast<u64>(p) + c;
    u64 hi = static_cast<u64>(p >> 64) + less64(lo, c);
    u64 w = u[i];
    u[i] = w - lo;
    c = hi + less64(w, lo);
  }
  u64 top = u[WIDE];
  u[WIDE] = top - c;
  return less64(top, c);
}

inline u64 add_masked(u64 u[WIDE + 1], const u64 B[WIDE], u64 m) {
  u64 c = 0;
  for (int i = 0; i < WIDE; i++) {
    u64 t = u[i] + (B[i] & m);
    u64 c1 = less64(t, u[i]);
    u[i] = t + c;
    c = c1 | less64(u[i], t);
  }
  u64 t = u[WIDE] + c;
  c = less64(t, c);
  u[WIDE] = t;
  return c;
}

#endif

// Unsigned division of magnitudes, B != 0: Q = A / B, R = A % B.
//
// Schoolbook division in base 2^64 sized for the worst case: B is shifted
// left until its top bit is bit 383, A by the same amount into 12 words, and
// six quotient words are produced whatever the true lengths. Each digit is
// estimated from the top two remainder words and the top divisor word, which
// over-estimates by at most two, so the multiply-subtract is followed by two
// add-backs, each masked by the sign left by the previous step.
void divide_magnitudes(u64 Q[WIDE], u64 R[WIDE], const u64 A[WIDE], const u64 B[WIDE]) {
  u64 s = leading_zeros(B);
  u64 Bn[WIDE], N[2 * WIDE];
  shift_left<WIDE, WIDE>(Bn, B, s);
  shift_left<WIDE, 2 * WIDE>(N, A, s);
  const u64 d = Bn[WIDE - 1];
  const u64 v = reciprocal(d);
  // The running remainder is N[j+1 .. j+7) < Bn; step j brings in N[j].
  for (int j = WIDE - 1; j >= 0; j--) {
    u64* u = N + j;
    // The top remainder word is at most d; when equal the estimate is 2^64 - 1.
    u64 top_eq = mask64(nonzero64(u[WIDE] ^ d) ^ 1);
    u64 q = div_2by1(u[WIDE] & ~top_eq, u[WIDE - 1], d, v) | top_eq;
    // q is at most two too large: each add-back runs, masked by the sign
    // the previous subtraction left.
    u64 neg = submul(u, Bn, q);
    q -= neg;
    neg &= add_masked(u, Bn, mask64(neg)) ^ 1;
    q -= neg;
    add_masked(u, Bn, mask64(neg));
    Q[j] = q;
  }
  for (int i = 0; i < WIDE; i++) R[i] = N[i];
  shift_right(R, s);
}

// The signed division behind quot, rem and quotrem; results in qd and rd.
void divide(u32 qd[BIGINT_WORDS], u32 rd[BIGINT_WORDS], const u32* a, const u32* b) {
  u64 A[WIDE], B[WIDE], Q[WIDE], R[WIDE];
  unpack(a, A);
  unpack(b, B);
  u32 nan = header_nan(a[0]) | header_nan(b[0]);
  u64 sa = A[5] >> 63, sb = B[5] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
  u64 any = 0;
  for (int i = 0; i < WIDE; i++) any |= B[i];
  u64 zero = nonzero64(any) ^ 1;
  B[0] |= zero;  // divide by 1 instead of 0; the results are NaN anyway
  divide_magnitudes(Q, R, A, B);
  u64 qneg = sa ^ sb;
  // |Q| <= 2^383; it has bit 383 only for 2^383, which fits only as -2^383.
  u64 overflow = (Q[5] >> 63) & (qneg ^ 1);
  cond_negate(Q, qneg);
  cond_negate(R, sa);
  pack(qd, Q, nan | static_cast<u32>(zero | overflow));
  pack(rd, R, nan | static_cast<u32>(zero));
}

}  // namespace

void bigint_mul(u32* d, const u32* a, const u32* b) {
  u64 A[WIDE], B[WIDE], P[2 * WIDE];
  unpack(a, A);
  unpack(b, B);
  u32 nan = header_nan(a[0]) | header_nan(b[0]);
  u64 sa = A[5] >> 63, sb = B[5] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
  mul_full(P, A, B);
  u64 neg = sa ^ sb;
  u64 high = 0;
  for (int i = WIDE; i < 2 * WIDE; i++) high |= P[i];
  u64 below = P[0] | P[1] | P[2] | P[3] | P[4] | (P[5] & 0x7fffffffffffffffull);
  // In range: no high half, and bit 383 clear unless the product is exactly
  // 2^383 with a negative sign.
  u64 top = P[5] >> 63;
  u64 bad = nonzero64(high) | (top & ((neg & (nonzero64(below) ^ 1)) ^ 1));
  cond_negate(P, neg);
  pack(d, P, nan | static_cast<u32>(bad));
}

void bigint_quot(u32* d, const u32* a, const u32* b) {
  u32 q[BIGINT_WORDS], r[BIGINT_WORDS];
  divide(q, r, a, b);
  bigint_copy(d, q);
}

void bigint_rem(u32* d, const u32* a, const u32* b) {
  u32 q[BIGINT_WORDS], r[BIGINT_WORDS];
  divide(q, r, a, b);
  bigint_copy(d, r);
}

void bigint_quotrem(u32* q, u32* r, const u32* a, const u32* b) {
  u32 qv[BIGINT_WORDS], rv[BIGINT_WORDS];
  divide(qv, rv, a, b);
  if (q == r) {  // compares addresses, not values
    bigint_init(q);
    return;
  }
  bigint_copy(q, qv);
  bigint_copy(r, rv);
}

}  // namespace varnel
