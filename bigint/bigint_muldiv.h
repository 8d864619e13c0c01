// The multiplication and division algorithms of the wide view, written once
// over the primitives of an implementation and instantiated by each
// implementation file (bigint_portable.cpp, bigint_x86.cpp), so that the
// primitives inline into them. Only those files include this header.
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
// normalised by a shift whose amount is secret (a word shift made of
// selections, and a bit shift by a variable count, which takes the same time
// for every count), six quotient words are produced one after another, and
// each is estimated without a division instruction, from a reciprocal of the
// divisor's top words (a product of powers of a first estimate's error:
// multiplications only), then corrected by one masked add-back. An
// implementation may make the steps two quotient words at a time instead.
// The details are at divide_magnitudes.
//
// The primitives P provides, as static member functions, each branch-free
// and index-free on data:
//   cond_negate(x, s)         x = -x when s is 1, unchanged when s is 0;
//   add3, sum_rows, sub_rows_top   the three-word sums of reciprocal();
//   clz_word(x)               leading zero bits of a nonzero word;
//   top_words(x, t2, t1, t0, n)    the top three words of x moved up until
//                             the top one is nonzero, and how many words
//                             that took (6 for x = 0);
//   words_up, words_down      word shifts by a secret count below 8;
//   div_3by2(...)             as bigint_detail::div_3by2;
//   step_low(...)             the rest of a one-word division step;
// and the constant kTwoDigitSteps; when it is true, also
//   two_digit_steps(...)      the steps of divide_magnitudes two quotient
//                             words at a time.
#pragma once

#include "bigint/bigint_internal.h"

namespace varnel::bigint_detail {

inline u64 lo64(u128 x) { return static_cast<u64>(x); }
inline u64 hi64(u128 x) { return static_cast<u64>(x >> 64); }

// Whether the product of magnitudes A B, whose low-triangle sum (mul_low)
// is P[0..7), lies outside the range of a 384-bit result with sign neg (1 for
// negative). |A B| >= 2^384 iff a word product A[i] B[j] with i + j >= 6 is
// nonzero (any such product is at least 2^384 on its own; it is, iff A has a
// nonzero word i and B one at 6 - i or above) or the low triangle's sum
// reaches word 6; below that, bit 383 may be set only for exactly 2^383 with
// a negative sign.
inline u64 product_out_of_range(const u64 P[WIDE + 1], const u64 A[WIDE], const u64 B[WIDE], u64 neg) {
  const u64 b5 = B[5], b4 = b5 | B[4], b3 = b4 | B[3], b2 = b3 | B[2], b1 = b2 | B[1];
  u64 high = (nonzero64(A[1]) & nonzero64(b5)) | (nonzero64(A[2]) & nonzero64(b4)) | (nonzero64(A[3]) & nonzero64(b3)) |
             (nonzero64(A[4]) & nonzero64(b2)) | (nonzero64(A[5]) & nonzero64(b1)) | nonzero64(P[WIDE]);
  u64 below = P[0] | P[1] | P[2] | P[3] | P[4] | (P[5] & 0x7fffffffffffffffull);
  u64 top = P[5] >> 63;
  return high | (top & ((neg & (nonzero64(below) ^ 1)) ^ 1));
}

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

// The product of the wide views a and b, as a magnitude and a sign: leaves
// |a b| mod 2^384 in S[12..18) (S is scratch otherwise), sets neg to 1 if
// a b < 0 (else 0) and returns 1 if a b lies outside the 384-bit range, else
// 0.
template <class P>
inline u64 signed_product(u64 S[19], const u64 a[WIDE], const u64 b[WIDE], u64& neg) {
  u64* A = S;
  u64* B = S + WIDE;
  u64* L = S + 2 * WIDE;
  for (int i = 0; i < WIDE; i++) A[i] = a[i], B[i] = b[i];
  const u64 sa = A[WIDE - 1] >> 63, sb = B[WIDE - 1] >> 63;
  P::cond_negate(A, sa);
  P::cond_negate(B, sb);
  mul_low(L, A, B);
  neg = sa ^ sb;
  return product_out_of_range(L, A, B, neg);
}

// d[0..6) = (-x when s is 1, else x) masked by keep.
template <class P>
inline void store_negated(u64 d[WIDE], const u64 x[WIDE], u64 s, u64 keep) {
  u64 t[WIDE];
  for (int i = 0; i < WIDE; i++) t[i] = x[i];
  P::cond_negate(t, s);
  for (int i = 0; i < WIDE; i++) d[i] = opaque(t[i] & keep);
}

// The entry points built from an implementation's carry chain
// (P::add_or_sub) and comparison (P::compare).
template <class P, bool SUB>
inline void add_or_sub_wide(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 r[WIDE];
  const u64 overflow = P::template add_or_sub<SUB>(r, a->w, b->w);
  store_result(d, r, any_nan(a, b) | overflow);
}

// bigwide_mul from the primitives alone.
template <class P>
void mul_generic(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 S[19], neg;
  const u64 nan = any_nan(a, b) | signed_product<P>(S, a->w, b->w, neg);
  store_negated<P>(d->w, S + 12, neg, ~mask64(nan));
  d->nan = nan;
}

// V = floor((2^192 - 1) / D) for D = d1 2^64 + d0 >= 2^127 lies in
// [2^64, 2^65). First Y ~ 1/D' for D' = d1 / 2^64, in 64-bit fixed point
// with 62 fraction bits: a linear estimate Y0 = a - 2 D' with
// a = 4 (sqrt(3) - 1) ~ 2.928, the best a for the slope 2 (relative error
// e = 1 - D' Y0 at most 0.072; the slope 2 makes Y0 a shift, and
// e = 1 - a D' + 2 D'^2 two products side by side), then
// Y = Y0 (1 + e)(1 + e^2)(1 + e^4)(1 + e^8) = (1 - e^16) / D'. The powers of
// e are squared one after another while the factors are applied, so this
// takes five multiplications in a row where Newton's iteration takes eight;
// every product is the high word of a 64x64 multiplication (e and its
// powers scaled by 2^64, Y by 2^62). e^16 < 2^-60.8 and each truncated
// product loses less than a unit, so Y 2^62 lies within a dozen units of
// 2^126 / d1, and V = 2^128 Y within 52 of the answer (d0 moves it by less
// than four). The exact remainder r = 2^192 - 1 - D V, a small signed
// three-word number (|r| < 2^134), gives the missing units
// delta = floor(r / D), estimated from the top bits of r and of Y: off by at
// most one either way, which the signs of r - delta D and r - (delta + 1) D
// settle.
template <class P>
u64 reciprocal(u64 d1, u64 d0) {
  auto mulhi = [](u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); };
  auto smulhi = [](std::int64_t a, std::int64_t b) { return static_cast<u64>((static_cast<i128>(a) * b) >> 64); };
  // Y0 2^62 = a 2^62 - d1 / 2, below 2^63 (a signed word). e 2^64 =
  // 2^64 - 2 d1 - (a - 2) d1 + 2 d1^2 / 2^64, with (a - 2) 2^64 = 4 (a 2^62 - 2^63);
  // |e| 2^64 < 2^60.3.
  const u64 a62 = 0xbb67ae8584caa000ull;
  u64 y = a62 - (d1 >> 1);
  std::int64_t e = static_cast<std::int64_t>(0 - 2 * d1 - mulhi(d1, 4 * (a62 - (1ull << 63))) + 2 * mulhi(d1, d1));
  u64 e2 = smulhi(e, e), e4 = mulhi(e2, e2), e8 = mulhi(e4, e4);
  y += smulhi(static_cast<std::int64_t>(y), e);
  y += mulhi(y, e2);
  y += mulhi(y, e4);
  y += mulhi(y, e8);
  // V = 4 y = vh 2^64 + vl; vh is 1, or 2 when d1 = 2^63 (Y near 2).
  u64 vl = y << 2, vh = y >> 62;
  // r = 2^192 - 1 - D V = ~(D V) modulo 2^192, in words (r2, r1, r0).
  u128 a = static_cast<u128>(d0) * vl, b = static_cast<u128>(d1) * vl;
  u128 h = static_cast<u128>(d0) * vh;  // + vh D 2^64
  u64 p2, p1;
  P::sum_rows(p2, p1, hi64(a), hi64(b), lo64(b), hi64(h) + d1 * vh, lo64(h));
  u64 r0 = ~lo64(a), r1 = ~p1, r2 = ~p2;
  u64 g2, g1, g0;  // r - D = ~(D V + D)
  P::add3(g2, g1, g0, p2, p1, lo64(a), 0, d1, d0);
  g2 = ~g2, g1 = ~g1, g0 = ~g0;
  // |r| < 2^134 and |delta| < 2^7, so 30 bits of r (r / 2^104) and 29 of Y
  // (Y 2^28) give r / D ~ r Y / 2^128 to within 2^-20, in one 64-bit product.
  std::int64_t rt = static_cast<std::int64_t>((r2 << 56) | (r1 >> 8)) >> 32;
  std::int64_t delta = (rt * static_cast<std::int64_t>(y >> 34)) >> 52;
  u64 v = vl + static_cast<u64>(delta);
  // r - delta D and r - (delta + 1) D side by side: their signs say whether
  // delta is one too many (the first is negative) or one too few (the
  // second is not). delta D = (u64)delta D - 2^64 D when delta < 0, so each
  // is r (or r - D) plus 2^64 D when delta < 0, formed while the products
  // (u64)delta D are, minus those products.
  u64 dl = static_cast<u64>(delta), neg = mask64(dl >> 63);
  u64 x2, x1, x0, y2, y1, y0;
  P::add3(x2, x1, x0, r2, r1, r0, d1 & neg, d0 & neg, 0);
  P::add3(y2, y1, y0, g2, g1, g0, d1 & neg, d0 & neg, 0);
  a = static_cast<u128>(d0) * dl;
  b = static_cast<u128>(d1) * dl;
  x2 = P::sub_rows_top(x2, x1, x0, hi64(a), lo64(a), hi64(b), lo64(b));
  y2 = P::sub_rows_top(y2, y1, y0, hi64(a), lo64(a), hi64(b), lo64(b));
  u64 up = (y2 >> 63) ^ 1;
  u64 down = x2 >> 63;
  return v + up - down;
}

// A left shift by s < 384 bits: by s mod 64 bits and by s / 64 whole words.
struct Shift {
  u64 bits;   // s mod 64
  u64 words;  // s / 64
};

// The top three words of a 384-bit number x moved up until the top one is
// The shift that brings the top bit of a nonzero 384-bit number x to bit
// 383, its leading zeros; and (d1, d0), the top two words of x shifted by
// it, which the reciprocal waits for: they follow from the top three
// nonzero words rather than from the whole shift.
template <class P>
inline Shift normalising_shift(const u64 x[WIDE], u64& d1, u64& d0) {
  u64 top, next, next2;
  Shift s;
  P::top_words(x, top, next, next2, s.words);
  s.bits = P::clz_word(top | 1);  // | 1: x = 0 still gets a count below 64
  d1 = (top << s.bits) | ((next >> 1) >> (63 - s.bits));
  d0 = (next << s.bits) | ((next2 >> 1) >> (63 - s.bits));
  return s;
}

// The seven words of x[0..6) << (s mod 64), each read once through opaque()
// and kept in its own variable: arrays of words stored one at a time and
// reloaded as vectors would wait for the stores.
struct Seven {
  u64 w0, w1, w2, w3, w4, w5, w6;
};
inline Seven bit_shift_left(const u64 x[WIDE], const Shift& s) {
  const u64 x0 = opaque(x[0]), x1 = opaque(x[1]), x2 = opaque(x[2]);
  const u64 x3 = opaque(x[3]), x4 = opaque(x[4]), x5 = opaque(x[5]);
  const u64 b = s.bits, c = 63 - s.bits;
  return Seven{x0 << b,
               (x1 << b) | ((x0 >> 1) >> c),
               (x2 << b) | ((x1 >> 1) >> c),
               (x3 << b) | ((x2 >> 1) >> c),
               (x4 << b) | ((x3 >> 1) >> c),
               (x5 << b) | ((x4 >> 1) >> c),
               (x5 >> 1) >> c};
}

// out[0..6) = Bn = (x << s) mod 2^384; with TWICE also out[6..13) = 2 Bn
// and out[13] = 0, the rows that the two-word steps add back, formed from
// the words while they are in registers.
template <class P, bool TWICE>
inline void shift_divisor(u64 out[], const u64 x[WIDE], const Shift& s) {
  Seven t = bit_shift_left(x, s);
  P::words_up(t.w0, t.w1, t.w2, t.w3, t.w4, t.w5, s.words);
  out[0] = t.w0, out[1] = t.w1, out[2] = t.w2, out[3] = t.w3, out[4] = t.w4, out[5] = t.w5;
  if constexpr (TWICE) {
    out[6] = t.w0 << 1;
    out[7] = (t.w1 << 1) | (t.w0 >> 63);
    out[8] = (t.w2 << 1) | (t.w1 >> 63);
    out[9] = (t.w3 << 1) | (t.w2 >> 63);
    out[10] = (t.w4 << 1) | (t.w3 >> 63);
    out[11] = (t.w5 << 1) | (t.w4 >> 63);
    out[12] = t.w5 >> 63;
    out[13] = 0;
  }
}

// out[0..12) = x << s (s < 384, so nothing is lost). The low half is the
// bit-shifted words moved up by s / 64; the high half the same words moved
// down by 6 - s / 64.
template <class P>
inline void shift_left12(u64 out[2 * WIDE], const u64 x[WIDE], const Shift& s) {
  Seven t = bit_shift_left(x, s);
  Seven h = t;
  P::words_up(t.w0, t.w1, t.w2, t.w3, t.w4, t.w5, s.words);
  P::words_down(h.w0, h.w1, h.w2, h.w3, h.w4, h.w5, h.w6, 6 - s.words);
  out[0] = t.w0, out[1] = t.w1, out[2] = t.w2, out[3] = t.w3, out[4] = t.w4, out[5] = t.w5;
  out[6] = h.w0, out[7] = h.w1, out[8] = h.w2, out[9] = h.w3, out[10] = h.w4, out[11] = h.w5;
}

// x = x >> s over six words.
template <class P>
inline void shift_right(u64 x[WIDE], const Shift& s) {
  u64 t0 = opaque(x[0]), t1 = opaque(x[1]), t2 = opaque(x[2]);
  u64 t3 = opaque(x[3]), t4 = opaque(x[4]), t5 = opaque(x[5]);
  P::words_down(t0, t1, t2, t3, t4, t5, 0, s.words);
  const u64 b = s.bits, c = 63 - s.bits;
  x[0] = (t0 >> b) | ((t1 << 1) << c);
  x[1] = (t1 >> b) | ((t2 << 1) << c);
  x[2] = (t2 >> b) | ((t3 << 1) << c);
  x[3] = (t3 >> b) | ((t4 << 1) << c);
  x[4] = (t4 >> b) | ((t5 << 1) << c);
  x[5] = t5 >> b;
}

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
// remainder is (d1, d0) plus the third word; both are chosen by mask. With
// kTwoDigitSteps, P makes the same division two digits at a time.
template <class P>
void divide_magnitudes(u64 Q[WIDE], u64 R[WIDE], const u64 A[WIDE], const u64 B[WIDE]) {
  u64 d1, d0;  // Bn[5] and Bn[4]
  const Shift s = normalising_shift<P>(B, d1, d0);
  const u64 v = reciprocal<P>(d1, d0);
  u64 BB[14], N[2 * WIDE];  // Bn = BB[0..6); the two-digit steps' add-back rows after it
  shift_divisor<P, P::kTwoDigitSteps>(BB, B, s);
  shift_left12<P>(N, A, s);
  const u64* Bn = BB;
  // (n2, n1) are the top two words of the running remainder, which is
  // below Bn; step j brings in N[j] and leaves the new remainder in
  // N[j .. j+4) and (n2, n1).
  u64 n2 = N[2 * WIDE - 1], n1 = N[2 * WIDE - 2], n0 = N[2 * WIDE - 3];
  if constexpr (P::kTwoDigitSteps) {
    P::two_digit_steps(Q, N, BB, s, d1, d0, v, n2, n1, n0);
    // One word at a time (opaque() keeps the compiler from pairing them into
    // vector loads, which would wait for the step's word stores to complete).
    for (int i = 0; i < 3; i++) R[i] = opaque(N[i]);
    R[3] = n0;
    R[4] = n1;
    R[5] = n2;
    shift_right<P>(R, s);
    return;
  }
  for (int j = WIDE - 1; j >= 0; j--) {
    u64* u = N + j;  // n0 is u[4]
    // When (n2, n1) = (d1, d0) the 3/2 division's result is meaningless
    // (but harmless arithmetic) and is replaced below.
    u64 r1, r0;
    u64 q = P::div_3by2(n2, n1, n0, d1, d0, v, &r1, &r0);
    u64 top_eq = mask64(equal64(n2, d1) & equal64(n1, d0));
    u64 e0 = d0 + n0;
    u64 e1 = d1 + less64(e0, d0);
    q |= top_eq;
    r0 = (r0 & ~top_eq) | (e0 & top_eq);
    r1 = (r1 & ~top_eq) | (e1 & top_eq);
    Q[j] = P::step_low(u, Bn, q, ~top_eq, r1, r0);
    n0 = u[3];
    n2 = r1;
    n1 = r0;
  }
  for (int i = 0; i < 4; i++) R[i] = N[i];
  R[4] = n1;
  R[5] = n2;
  shift_right<P>(R, s);
}

// The signed division behind every quotient and remainder, on wide views:
// Q = a / b truncated toward zero, R = a - b Q. Returns in zero whether b is
// 0 (both results are then meaningless) and in overflow whether Q is out of
// range (only -2^383 / -1).
template <class P>
void divide_signed(u64 Q[WIDE], u64 R[WIDE], u64& zero, u64& overflow, const u64 a[WIDE], const u64 b[WIDE]) {
  u64 A[WIDE], B[WIDE];
  // Word by word (opaque): copied as vectors, the words would be read back
  // one at a time from the halves of wider stores, which waits for them.
  // The divisor first: the division waits for it, not for the dividend.
  for (int i = 0; i < WIDE; i++) B[i] = opaque(b[i]);
  const u64 sb = B[WIDE - 1] >> 63;
  P::cond_negate(B, sb);
  for (int i = 0; i < WIDE; i++) A[i] = opaque(a[i]);
  const u64 sa = A[WIDE - 1] >> 63;
  P::cond_negate(A, sa);
  // A zero divisor runs the same steps on meaningless values (no step
  // divides, and none can fault); both results are then NaN.
  divide_magnitudes<P>(Q, R, A, B);
  u64 any = 0;
  // Word by word (opaque): the words were stored one at a time, and a
  // vector load of two of them would wait for both stores.
  for (int i = 0; i < WIDE; i++) any |= opaque(B[i]);
  zero = nonzero64(any) ^ 1;
  const u64 qneg = sa ^ sb;
  // |Q| <= 2^383; it has bit 383 only for 2^383, which fits only as -2^383.
  overflow = (Q[5] >> 63) & (qneg ^ 1);
  P::cond_negate(Q, qneg);
  P::cond_negate(R, sa);
}

// divide_wide from the primitives.
template <class P>
void divide_wide_with(BigWide* qd, BigWide* rd, const BigWide* a, const BigWide* b) {
  u64 Q[WIDE], R[WIDE], zero, overflow;
  const u64 nan = any_nan(a, b);
  divide_signed<P>(Q, R, zero, overflow, a->w, b->w);
  store_result(qd, Q, nan | zero | overflow);
  store_result(rd, R, nan | zero);
}

}  // namespace varnel::bigint_detail
