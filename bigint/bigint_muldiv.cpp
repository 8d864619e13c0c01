// Multiplication and division, computed on the wide view (six 64-bit words).
//
// Both work on magnitudes: the signs are taken off with a masked negation and
// put back the same way, and the range checks are made on the magnitudes.
//
// Multiplication forms the low 384 bits of the product of the magnitudes
// from the 21 word products that reach them; whether the product reaches
// 2^384 follows from which words are nonzero (any other word product is at
// least 2^384 on its own) and from the carries out of the low part.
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

// Moller and Granlund's reciprocal of a two-word divisor, from the one-word
// reciprocal of d1 with two adjustments for d0, each made with masks.
u64 bigint_detail::reciprocal_3by2(u64 d1, u64 d0) {
  u64 v = reciprocal(d1);
  u64 p = d1 * v + d0;
  u64 c = less64(p, d0);  // p wrapped: v is at least one too large
  u64 g = c & (less64(p, d1) ^ 1);
  v -= c + g;
  p -= (d1 & mask64(g)) + (d1 & mask64(c));
  u128 t = static_cast<u128>(d0) * v;
  u64 t0 = static_cast<u64>(t), t1 = static_cast<u64>(t >> 64);
  p += t1;
  c = less64(p, t1);
  g = c & (less64(d1, p) | (equal64(p, d1) & (less64(t0, d0) ^ 1)));
  v -= c + g;
  return v;
}

namespace {

// P[0..7) = the sum of the word products A[i] B[j] with i + j <= 5, placed at
// word i + j: the products that reach the low 384 bits of A B. The sum is
// taken modulo 2^448; it is exact whenever no other word product is nonzero,
// for then A B itself is below 2^448 (the top nonzero words have indices
// adding up to at most 5).
inline void mul_low(u64 P[WIDE + 1], const u64 A[WIDE], const u64 B[WIDE]) {
  for (int k = 0; k < WIDE + 1; k++) P[k] = 0;
#pragma GCC unroll 6
  for (int i = 0; i < WIDE; i++) {
    u64 carry = 0;
#pragma GCC unroll 6
    for (int j = 0; j < WIDE - i; j++) {
      u128 t = static_cast<u128>(A[i]) * B[j] + P[i + j] + carry;
      P[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    P[WIDE] += carry;
  }
}

// 1 if some product A[i] B[j] with i + j >= 6 is nonzero, i.e. one that
// alone is at least 2^384.
inline u64 high_product(const u64 A[WIDE], const u64 B[WIDE]) {
  u64 any_b = 0, hit = 0;  // any_b: some B[j], j >= 6 - i, is nonzero
  for (int i = 1; i < WIDE; i++) {
    any_b |= nonzero64(B[WIDE - i]);
    hit |= nonzero64(A[i]) & any_b;
  }
  return hit;
}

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
  for (int i = 0; i <= NIN; i++) {
    u64 cur = i < NIN ? x[i] : 0;
    u64 prev = i >= 1 ? x[i - 1] : 0;
    t[i] = (cur << s.bits) | ((prev >> 1) >> (63 - s.bits));
  }
  for (int i = 0; i < NOUT; i++) {
    u64 w = 0;
    for (int k = 0; k < WIDE && k <= i; k++) {
      if (i - k <= NIN) w |= t[i - k] & s.word[k];
    }
    out[i] = w;
  }
}

// x = x >> s over six words.
inline void shift_right(u64 x[WIDE], const Shift& s) {
  u64 t[WIDE];
  for (int i = 0; i < WIDE; i++) {
    u64 w = 0;
    for (int k = 0; i + k < WIDE; k++) w |= x[i + k] & s.word[k];
    t[i] = w;
  }
  for (int i = 0; i < WIDE; i++) {
    u64 next = i + 1 < WIDE ? t[i + 1] : 0;
    x[i] = (t[i] >> s.bits) | ((next << 1) << (63 - s.bits));
  }
}

// The word loops of a division step, after the 3/2 division has given the
// digit q and the remainder (r1, r0) of the top three window words by the top
// two divisor words: submul_low subtracts q B[0..4) from u[0..4) and the
// carry word from (r1, r0), returning the borrow out of r1; add_back adds
// B[0..6) to (u[0..4), r0, r1) when m is all ones.
//
// GCC turns 128-bit carry chains into stack round trips, so on x86-64 the
// loops are written out in assembly (straight-line code: no branches, and
// every address comes from the two pointers alone). In submul_low the borrow
// of each word is folded into the high word of the next product, which has
// room for it (q B[i] + carry < 2^128 - 2^64).
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)

inline u64 submul_low(u64 u[4], const u64 B[4], u64 q, u64& r1, u64& r0) {
  u64 c, borrow, rax, rdx;
#define VARNEL_SUBMUL_WORD(i)       \
  "movq " #i "*8(%[b]), %%rax\n\t"   \
  "mulq %[q]\n\t"                   \
  "addq %[c], %%rax\n\t"            \
  "adcq $0, %%rdx\n\t"              \
  "subq %%rax, " #i "*8(%[u])\n\t"   \
  "adcq $0, %%rdx\n\t"              \
  "movq %%rdx, %[c]\n\t"
  __asm__(
      "xorl %k[c], %k[c]\n\t"
      "xorl %k[br], %k[br]\n\t"
      VARNEL_SUBMUL_WORD(0) VARNEL_SUBMUL_WORD(1) VARNEL_SUBMUL_WORD(2) VARNEL_SUBMUL_WORD(3)
      "subq %[c], %[r0]\n\t"
      "sbbq $0, %[r1]\n\t"
      "adcq $0, %[br]\n\t"
      : [c] "=&r"(c), [br] "=&r"(borrow), "=&a"(rax), "=&d"(rdx), [r1] "+r"(r1), [r0] "+r"(r0),
        "+m"(*reinterpret_cast<u64(*)[4]>(u))
      : [u] "r"(u), [b] "r"(B), [q] "r"(q), "m"(*reinterpret_cast<const u64(*)[4]>(B))
      : "cc");
#undef VARNEL_SUBMUL_WORD
  return borrow;
}

inline void add_back(u64 u[4], const u64 B[WIDE], u64 m, u64& r1, u64& r0) {
  u64 t0, t1, t2, t3, t4;
  __asm__(
      "movq 0*8(%[b]), %[t0]\n\t andq %[m], %[t0]\n\t"
      "movq 1*8(%[b]), %[t1]\n\t andq %[m], %[t1]\n\t"
      "movq 2*8(%[b]), %[t2]\n\t andq %[m], %[t2]\n\t"
      "movq 3*8(%[b]), %[t3]\n\t andq %[m], %[t3]\n\t"
      "movq 4*8(%[b]), %[t4]\n\t andq %[m], %[t4]\n\t"
      "andq 5*8(%[b]), %[m]\n\t"
      "addq %[t0], 0*8(%[u])\n\t"
      "adcq %[t1], 1*8(%[u])\n\t"
      "adcq %[t2], 2*8(%[u])\n\t"
      "adcq %[t3], 3*8(%[u])\n\t"
      "adcq %[t4], %[r0]\n\t"
      "adcq %[m], %[r1]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [m] "+r"(m),
        [r1] "+r"(r1), [r0] "+r"(r0), "+m"(*reinterpret_cast<u64(*)[4]>(u))
      : [u] "r"(u), [b] "r"(B), "m"(*reinterpret_cast<const u64(*)[WIDE]>(B))
      : "cc");
}

#else

inline u64 submul_low(u64 u[4], const u64 B[4], u64 q, u64& r1, u64& r0) {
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
  u64 borrow = less64(r1, b);
  r1 -= b;
  return borrow;
}

inline void add_back(u64 u[4], const u64 B[WIDE], u64 m, u64& r1, u64& r0) {
  u64* w[WIDE] = {&u[0], &u[1], &u[2], &u[3], &r0, &r1};
  u64 c = 0;
  for (int i = 0; i < WIDE; i++) {
    u64 t = *w[i] + (B[i] & m);
    u64 c1 = less64(t, *w[i]);
    *w[i] = t + c;
    c = c1 | less64(*w[i], t);
  }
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
  u64 n2 = N[2 * WIDE - 1], n1 = N[2 * WIDE - 2];
  for (int j = WIDE - 1; j >= 0; j--) {
    u64* u = N + j;
    u64 n0 = u[4];
    u64 top_eq = mask64(equal64(n2, d1) & equal64(n1, d0));
    u64 r1, r0;
    u64 q = div_3by2(n2 & ~top_eq, n1 & ~top_eq, n0, d1, d0, v, &r1, &r0);
    u64 e0 = d0 + n0;
    u64 e1 = d1 + less64(e0, d0);
    q |= top_eq;
    r0 = (r0 & ~top_eq) | (e0 & top_eq);
    r1 = (r1 & ~top_eq) | (e1 & top_eq);
    u64 neg = submul_low(u, Bn, q, r1, r0) & ~top_eq;
    add_back(u, Bn, mask64(neg), r1, r0);
    Q[j] = q - neg;
    n2 = r1;
    n1 = r0;
  }
  for (int i = 0; i < 4; i++) R[i] = N[i];
  R[4] = n1;
  R[5] = n2;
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
  u64 A[WIDE], B[WIDE], P[WIDE + 1];
  unpack(a, A);
  unpack(b, B);
  u32 nan = header_nan(a[0]) | header_nan(b[0]);
  u64 sa = A[5] >> 63, sb = B[5] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
  mul_low(P, A, B);
  // |A B| >= 2^384 iff a product of the high triangle is nonzero or the low
  // triangle's sum reaches word 6.
  u64 high = high_product(A, B) | nonzero64(P[WIDE]);
  u64 neg = sa ^ sb;
  u64 below = P[0] | P[1] | P[2] | P[3] | P[4] | (P[5] & 0x7fffffffffffffffull);
  // In range: below 2^384, and bit 383 clear unless the product is exactly
  // 2^383 with a negative sign.
  u64 top = P[5] >> 63;
  u64 bad = high | (top & ((neg & (nonzero64(below) ^ 1)) ^ 1));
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
