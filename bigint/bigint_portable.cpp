// The portable implementation of the processor-dependent part (see
// bigint_internal.h): plain C++ for every processor, and the one used on
// x86-64 too when the build asks for it (VARNEL_BIGINT_PORTABLE), so that it
// stays built and tested there.
//
// Carries and borrows are formed by comparisons (less64), selections by
// masks, and the secret word shifts of the division as sums over every
// possible count, each term masked by whether it is the count. The
// multiplication and division are the algorithms of bigint_muldiv.h over
// these primitives, one quotient word per step.
#include "bigint/bigint.h"
#include "bigint/bigint_checking.h"
#include "bigint/bigint_internal.h"
#include "bigint/bigint_muldiv.h"

namespace varnel {

using namespace bigint_detail;

namespace {

struct Portable {
  static constexpr bool kTwoDigitSteps = false;

  static void cond_negate(u64 x[WIDE], u64 s) { bigint_detail::cond_negate(x, s); }

  // (z2, z1, z0) = (a2, a1, a0) + (b2, b1, b0) modulo 2^192.
  static void add3(u64& z2, u64& z1, u64& z0, u64 a2, u64 a1, u64 a0, u64 b2, u64 b1, u64 b0) {
    const u64 t0 = a0 + b0, c0 = less64(t0, b0);
    const u64 t1 = a1 + b1, c1 = less64(t1, b1);
    z0 = t0, z1 = t1 + c0, z2 = a2 + b2 + (c1 | less64(t1 + c0, c0));
  }

  // (z2, z1) = the top two words of (0, a1, a0) + (b2, b1, 0) + (c2, c1, 0)
  // modulo 2^192, whose low word is a0: the sum of three rows of products.
  static void sum_rows(u64& z2, u64& z1, u64 a1, u64 b2, u64 b1, u64 c2, u64 c1) {
    const u64 t = a1 + c1, t2 = t + b1;
    z2 = b2 + c2 + less64(t, c1) + less64(t2, b1);
    z1 = t2;
  }

  // The top word of (z2, z1, z0) - (0, a1, a0) - (b2, b1, 0) modulo 2^192.
  static u64 sub_rows_top(u64 z2, u64 z1, u64 z0, u64 a1, u64 a0, u64 b2, u64 b1) {
    const u64 c0 = less64(z0, a0);
    const u64 t = z1 - a1;
    const u64 c1 = less64(z1, a1) | less64(t, c0);
    const u64 t1 = t - c0;
    return z2 - c1 - b2 - less64(t1, b1);
  }

  static u64 clz_word(u64 x) { return clz_word_halving(x); }

  // The top nonzero word is the one that is nonzero with only zero words
  // above it; masks from a prefix OR say which, and pick it and the two below.
  static void top_words(const u64 x[WIDE], u64& t2, u64& t1, u64& t0, u64& n) {
    u64 w[WIDE], nz[WIDE];
    for (int i = 0; i < WIDE; i++) {
      w[i] = opaque(x[i]);
      nz[i] = nonzero64(w[i]);
    }
    // at[i] = 1 iff some word at or above i is nonzero.
    u64 at[WIDE];
    at[5] = nz[5];
    at[4] = nz[5] | nz[4];
    at[3] = at[4] | nz[3];
    at[2] = at[3] | nz[2];
    at[1] = at[3] | (nz[2] | nz[1]);
    at[0] = at[1] | nz[0];
    // tw[i] = all ones iff word i is the top nonzero word.
    const u64 tw0 = mask64(at[0] & (at[1] ^ 1)), tw1 = mask64(at[1] & (at[2] ^ 1));
    const u64 tw2 = mask64(at[2] & (at[3] ^ 1)), tw3 = mask64(at[3] & (at[4] ^ 1));
    const u64 tw4 = mask64(at[4] & (at[5] ^ 1)), tw5 = mask64(nz[5]);
    t2 = ((w[0] & tw0) | (w[1] & tw1)) | ((w[2] & tw2) | (w[3] & tw3)) | ((w[4] & tw4) | (w[5] & tw5));
    t1 = ((w[0] & tw1) | (w[1] & tw2)) | ((w[2] & tw3) | (w[3] & tw4)) | (w[4] & tw5);
    t0 = ((w[0] & tw2) | (w[1] & tw3)) | ((w[2] & tw4) | (w[3] & tw5));
    // at[i] is 1 for the words at or below the top nonzero one.
    n = 6 - (((at[0] + at[1]) + (at[2] + at[3])) + (at[4] + at[5]));
  }

  // Word shifts by a secret count w < 8, as sums over the possible counts,
  // each term masked by whether it is the count: m[k] is all ones iff w = k.
  static void word_masks(u64 m[7], u64 w) {
    for (int k = 0; k < 7; k++) m[k] = mask64(equal64(w, static_cast<u64>(k)));
  }

  // (x5..x0) = (x5..x0) << 64 w, zeros shifted in.
  static void words_up(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 w) {
    const u64 x[6] = {x0, x1, x2, x3, x4, x5};
    u64 m[7], y[6];
    word_masks(m, w);
    for (int i = 0; i < 6; i++) {
      u64 v = 0;
      for (int k = 0; k <= i; k++) v |= x[i - k] & m[k];
      y[i] = v;
    }
    x0 = y[0], x1 = y[1], x2 = y[2], x3 = y[3], x4 = y[4], x5 = y[5];
  }

  // (x5..x0) = (x6..x0) >> 64 w, modulo 2^384.
  static void words_down(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 x6, u64 w) {
    const u64 x[7] = {x0, x1, x2, x3, x4, x5, x6};
    u64 m[7], y[6];
    word_masks(m, w);
    for (int i = 0; i < 6; i++) {
      u64 v = 0;
      for (int k = 0; i + k < 7; k++) v |= x[i + k] & m[k];
      y[i] = v;
    }
    x0 = y[0], x1 = y[1], x2 = y[2], x3 = y[3], x4 = y[4], x5 = y[5];
  }

  // Moller and Granlund's division by an invariant two-word divisor, its
  // adjustments made with masks.
  static u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0) {
    u128 p = static_cast<u128>(v) * u2;
    u64 q0 = static_cast<u64>(p) + u1;
    u64 q1 = static_cast<u64>(p >> 64) + u2 + less64(q0, u1);
    // (r1, r0) = (u1 - q1 d1, u0) - d0 q1 - (d1, d0), modulo 2^128
    u64 r1 = u1 - q1 * d1;
    u128 t = static_cast<u128>(d0) * q1;
    u64 t0 = static_cast<u64>(t), t1 = static_cast<u64>(t >> 64);
    u64 r0 = u0 - t0;
    r1 = r1 - t1 - less64(u0, t0);
    u64 b = less64(r0, d0);
    r0 -= d0;
    r1 = r1 - d1 - b;
    q1 += 1;
    // r1 >= q0: one too many; add the divisor back.
    u64 m = mask64(less64(r1, q0) ^ 1);
    q1 += m;
    u64 s0 = r0 + (d0 & m);
    r1 = r1 + (d1 & m) + less64(s0, r0);
    r0 = s0;
    // (r1, r0) >= (d1, d0): one too few (rare).
    u64 ge = less64(d1, r1) | (equal64(r1, d1) & (less64(r0, d0) ^ 1));
    m = mask64(ge);
    *rem1 = r1 - (d1 & m) - less64(r0, d0 & m);
    *rem0 = r0 - (d0 & m);
    return q1 + ge;
  }

  // The rest of a division step, after the 3/2 division has given the digit
  // q and the remainder (r1, r0) of the top three window words by the top
  // two divisor words: q B[0..4) is subtracted from u[0..4) and the carry
  // word from (r1, r0); if that goes below zero and keep is all ones,
  // B[0..6) is added back to (u[0..4), r0, r1) and q lowered by one.
  // Returns q.
  static u64 step_low(u64 u[4], const u64 B[WIDE], u64 q, u64 keep, u64& r1, u64& r0) {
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

  // r = a + b (SUB false) or a - b (SUB true) modulo 2^384; returns 1 if the
  // operation overflowed as a signed 384-bit one.
  template <bool SUB>
  static u64 add_or_sub(u64 r[WIDE], const u64 a[WIDE], const u64 b[WIDE]) {
    const u64 flip = SUB ? ~0ull : 0;
    u64 c = SUB ? 1 : 0;  // a - b = a + ~b + 1
    u64 top_a = a[WIDE - 1], top_b = b[WIDE - 1] ^ flip;
    for (int i = 0; i < WIDE; i++) {
      const u64 x = b[i] ^ flip;
      const u64 t = a[i] + c;
      const u64 c1 = less64(t, c);
      const u64 s = t + x;
      c = c1 | less64(s, x);
      r[i] = s;
    }
    return ((top_a ^ r[WIDE - 1]) & (top_b ^ r[WIDE - 1])) >> 63;
  }

  // a < b (GE false) or a >= b (GE true) as signed 384-bit numbers; 0 if
  // either is NaN.
  template <bool GE>
  static u32 compare(const BigWide* a, const BigWide* b) {
    // The borrow of a - b over unsigned words, with the sign bits flipped so
    // that the top words compare as signed.
    const u64 sign = 1ull << 63;
    u64 borrow = 0;
    for (int i = 0; i < WIDE; i++) {
      const u64 x = i == WIDE - 1 ? a->w[i] ^ sign : a->w[i];
      const u64 y = i == WIDE - 1 ? b->w[i] ^ sign : b->w[i];
      borrow = less64(x, y) | (equal64(x, y) & borrow);
    }
    return static_cast<u32>((GE ? borrow ^ 1 : borrow) & (any_nan(a, b) ^ 1));
  }
};

}  // namespace

void bigwide_add(BigWide* d, const BigWide* a, const BigWide* b) { add_or_sub_wide<Portable, false>(d, a, b); }

void bigwide_sub(BigWide* d, const BigWide* a, const BigWide* b) { add_or_sub_wide<Portable, true>(d, a, b); }

u32 bigwide_lt(const BigWide* a, const BigWide* b) { return Portable::compare<false>(a, b); }

u32 bigwide_le(const BigWide* a, const BigWide* b) { return Portable::compare<true>(b, a); }

void bigwide_mul(BigWide* d, const BigWide* a, const BigWide* b) { mul_generic<Portable>(d, a, b); }

bool bigint_assume_fast_routines() { return false; }

namespace bigint_detail {

void divide_wide(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b) { divide_wide_with<Portable>(q, r, a, b); }

void load_words(const u32* a, u64 w[WIDE]) { unpack(a, w); }

void store_words(u32* d, const u64 w[WIDE], u32 nan) { pack(d, w, nan); }

bool use_fast_path(bool) { return false; }

u64 reciprocal_3by2(u64 d1, u64 d0) { return reciprocal<Portable>(d1, d0); }

u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0) {
  return Portable::div_3by2(u2, u1, u0, d1, d0, v, rem1, rem0);
}

}  // namespace bigint_detail

}  // namespace varnel
