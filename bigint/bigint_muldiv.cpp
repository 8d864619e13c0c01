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
// normalised by a shift whose amount is secret (a word shift made of
// conditional moves, or of masked terms in the portable code, and a bit shift
// by a variable count, which takes the same time for every count), six
// quotient words are produced one after another, and each is
// estimated without a division instruction, from a reciprocal of the
// divisor's top words (a product of powers of a first estimate's error:
// multiplications only), then corrected by one masked add-back. On the fast
// path the steps make two quotient words each, corrected by up to two
// add-backs. The details are at divide_magnitudes.
//
// On x86-64 the carry chains are written in assembly (GCC compiles 128-bit
// carry chains into stack round trips); VARNEL_BIGINT_PORTABLE selects the
// plain C++ versions, which other processors use.
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

namespace {

// Three-word sums and differences for the reciprocal, as one carry chain
// each (GCC's code for the same in C++ compares and sets flags word by word).

// (z2, z1, z0) = (a2, a1, a0) + (b2, b1, b0) modulo 2^192.
inline void add3(u64& z2, u64& z1, u64& z0, u64 a2, u64 a1, u64 a0, u64 b2, u64 b1, u64 b0) {
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  __asm__("addq %[b0], %[a0]\n\t"
          "adcq %[b1], %[a1]\n\t"
          "adcq %[b2], %[a2]\n\t"
          : [a0] "+&r"(a0), [a1] "+&r"(a1), [a2] "+&r"(a2)
          : [b0] "rm"(b0), [b1] "rm"(b1), [b2] "rm"(b2)
          : "cc");
  z2 = a2, z1 = a1, z0 = a0;
#else
  const u64 t0 = a0 + b0, c0 = less64(t0, b0);
  const u64 t1 = a1 + b1, c1 = less64(t1, b1);
  z0 = t0, z1 = t1 + c0, z2 = a2 + b2 + (c1 | less64(t1 + c0, c0));
#endif
}

inline u64 lo64(u128 x) { return static_cast<u64>(x); }
inline u64 hi64(u128 x) { return static_cast<u64>(x >> 64); }

// (z2, z1) = the top two words of (0, a1, a0) + (b2, b1, 0) + (c2, c1, 0)
// modulo 2^192, whose low word is a0: the sum of three rows of products.
inline void sum_rows(u64& z2, u64& z1, u64 a1, u64 b2, u64 b1, u64 c2, u64 c1) {
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  __asm__("addq %[c1], %[a1]\n\t"
          "adcq %[c2], %[b2]\n\t"
          "addq %[b1], %[a1]\n\t"
          "adcq $0, %[b2]\n\t"
          : [a1] "+&r"(a1), [b2] "+&r"(b2)
          : [b1] "rm"(b1), [c2] "rm"(c2), [c1] "rm"(c1)
          : "cc");
  z2 = b2, z1 = a1;
#else
  const u64 t = a1 + c1, t2 = t + b1;
  z2 = b2 + c2 + less64(t, c1) + less64(t2, b1);
  z1 = t2;
#endif
}

// The top word of (z2, z1, z0) - (0, a1, a0) - (b2, b1, 0) modulo 2^192.
inline u64 sub_rows_top(u64 z2, u64 z1, u64 z0, u64 a1, u64 a0, u64 b2, u64 b1) {
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  __asm__("subq %[a0], %[z0]\n\t"
          "sbbq %[a1], %[z1]\n\t"
          "sbbq $0, %[z2]\n\t"
          "subq %[b1], %[z1]\n\t"
          "sbbq %[b2], %[z2]\n\t"
          : [z0] "+&r"(z0), [z1] "+&r"(z1), [z2] "+&r"(z2)
          : [a0] "rm"(a0), [a1] "rm"(a1), [b1] "rm"(b1), [b2] "rm"(b2)
          : "cc");
  return z2;
#else
  const u64 c0 = less64(z0, a0);
  const u64 t = z1 - a1;
  const u64 c1 = less64(z1, a1) | less64(t, c0);
  const u64 t1 = t - c0;
  return z2 - c1 - b2 - less64(t1, b1);
#endif
}

}  // namespace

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
u64 bigint_detail::reciprocal_3by2(u64 d1, u64 d0) {
  auto mulhi = [](u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); };
  auto smulhi = [](std::int64_t a, std::int64_t b) {
    return static_cast<u64>((static_cast<i128>(a) * b) >> 64);
  };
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
  sum_rows(p2, p1, hi64(a), hi64(b), lo64(b), hi64(h) + d1 * vh, lo64(h));
  u64 r0 = ~lo64(a), r1 = ~p1, r2 = ~p2;
  u64 g2, g1, g0;  // r - D = ~(D V + D)
  add3(g2, g1, g0, p2, p1, lo64(a), 0, d1, d0);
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
  add3(x2, x1, x0, r2, r1, r0, d1 & neg, d0 & neg, 0);
  add3(y2, y1, y0, g2, g1, g0, d1 & neg, d0 & neg, 0);
  a = static_cast<u128>(d0) * dl;
  b = static_cast<u128>(d1) * dl;
  x2 = sub_rows_top(x2, x1, x0, hi64(a), lo64(a), hi64(b), lo64(b));
  y2 = sub_rows_top(y2, y1, y0, hi64(a), lo64(a), hi64(b), lo64(b));
  u64 up = (y2 >> 63) ^ 1;
  u64 down = x2 >> 63;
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

// A left shift by s < 384 bits: by s mod 64 bits and by s / 64 whole words.
struct Shift {
  u64 bits;   // s mod 64
  u64 words;  // s / 64
};

// The top three words of a 384-bit number x moved up until the top one is
// nonzero (all three zero for x = 0), and how many words that took (6 for
// x = 0): (t2, t1, t0) and n.
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
// Three stages of cmov, moving the words up by three, two and one word when
// the words that would leave are zero: a few instructions in a row.
inline void top_words(const u64 x[WIDE], u64& t2, u64& t1, u64& t0, u64& n) {
  u64 w0 = opaque(x[0]), w1 = opaque(x[1]), w2 = opaque(x[2]);
  u64 w3 = opaque(x[3]), w4 = opaque(x[4]), w5 = opaque(x[5]);
  u64 t, c;
  __asm__(
      "xorl %k[n], %k[n]\n\t"
      "xorl %k[c], %k[c]\n\t"
      "movq %[w5], %[t]\n\t"
      "orq %[w4], %[t]\n\t"
      "orq %[w3], %[t]\n\t"
      "cmovzq %[w2], %[w5]\n\t"
      "cmovzq %[w1], %[w4]\n\t"
      "cmovzq %[w0], %[w3]\n\t"
      "cmovzq %[c], %[w2]\n\t"
      "cmovzq %[c], %[w1]\n\t"
      "cmovzq %[c], %[w0]\n\t"
      "leaq 3(%[n]), %[t]\n\t"
      "cmovzq %[t], %[n]\n\t"
      "movq %[w5], %[t]\n\t"
      "orq %[w4], %[t]\n\t"
      "cmovzq %[w3], %[w5]\n\t"
      "cmovzq %[w2], %[w4]\n\t"
      "cmovzq %[w1], %[w3]\n\t"
      "cmovzq %[w0], %[w2]\n\t"
      "leaq 2(%[n]), %[t]\n\t"
      "cmovzq %[t], %[n]\n\t"
      "testq %[w5], %[w5]\n\t"
      "cmovzq %[w4], %[w5]\n\t"
      "cmovzq %[w3], %[w4]\n\t"
      "cmovzq %[w2], %[w3]\n\t"
      "leaq 1(%[n]), %[t]\n\t"
      "cmovzq %[t], %[n]\n\t"
      : [w0] "+r"(w0), [w1] "+r"(w1), [w2] "+r"(w2), [w3] "+r"(w3), [w4] "+r"(w4), [w5] "+r"(w5),
        [n] "=&r"(n), [t] "=&r"(t), [c] "=&r"(c)
      :
      : "cc");
  t2 = w5, t1 = w4, t0 = w3;
}
#else
// The top nonzero word is the one that is nonzero with only zero words
// above it; masks from a prefix OR say which, and pick it and the two below.
inline void top_words(const u64 x[WIDE], u64& t2, u64& t1, u64& t0, u64& n) {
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
#endif

// The shift that brings the top bit of a nonzero 384-bit number x to bit
// 383, its leading zeros; and (d1, d0), the top two words of x shifted by
// it, which the reciprocal waits for: they follow from the top three
// nonzero words rather than from the whole shift.
inline Shift normalising_shift(const u64 x[WIDE], u64& d1, u64& d0) {
  u64 top, next, next2;
  Shift s;
  top_words(x, top, next, next2, s.words);
  s.bits = clz_word(top | 1);  // | 1: x = 0 still gets a count below 64
  d1 = (top << s.bits) | ((next >> 1) >> (63 - s.bits));
  d0 = (next << s.bits) | ((next2 >> 1) >> (63 - s.bits));
  return s;
}

#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
// Word shifts by a secret count w < 8, as three stages of cmov (by one, two
// and four words, each taken or not by one bit of w): cmov takes the same
// time whichever operand it keeps, and this is a fraction of the work of a
// masked sum over every possible count.

// (x5..x0) = (x5..x0) << 64 w, zeros shifted in.
inline void words_up(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 w) {
  __asm__(
      "testq $1, %[w]\n\t"
      "cmovnzq %[x4], %[x5]\n\t"
      "cmovnzq %[x3], %[x4]\n\t"
      "cmovnzq %[x2], %[x3]\n\t"
      "cmovnzq %[x1], %[x2]\n\t"
      "cmovnzq %[x0], %[x1]\n\t"
      "cmovnzq %[z], %[x0]\n\t"
      "testq $2, %[w]\n\t"
      "cmovnzq %[x3], %[x5]\n\t"
      "cmovnzq %[x2], %[x4]\n\t"
      "cmovnzq %[x1], %[x3]\n\t"
      "cmovnzq %[x0], %[x2]\n\t"
      "cmovnzq %[z], %[x1]\n\t"
      "cmovnzq %[z], %[x0]\n\t"
      "testq $4, %[w]\n\t"
      "cmovnzq %[x1], %[x5]\n\t"
      "cmovnzq %[x0], %[x4]\n\t"
      "cmovnzq %[z], %[x3]\n\t"
      "cmovnzq %[z], %[x2]\n\t"
      "cmovnzq %[z], %[x1]\n\t"
      "cmovnzq %[z], %[x0]\n\t"
      : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [x4] "+&r"(x4), [x5] "+&r"(x5)
      : [w] "r"(w), [z] "r"(u64{0})
      : "cc");
}

// (x5..x0) = (x6..x0) >> 64 w, modulo 2^384.
inline void words_down(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 x6, u64 w) {
  __asm__(
      "testq $1, %[w]\n\t"
      "cmovnzq %[x1], %[x0]\n\t"
      "cmovnzq %[x2], %[x1]\n\t"
      "cmovnzq %[x3], %[x2]\n\t"
      "cmovnzq %[x4], %[x3]\n\t"
      "cmovnzq %[x5], %[x4]\n\t"
      "cmovnzq %[x6], %[x5]\n\t"
      "cmovnzq %[z], %[x6]\n\t"
      "testq $2, %[w]\n\t"
      "cmovnzq %[x2], %[x0]\n\t"
      "cmovnzq %[x3], %[x1]\n\t"
      "cmovnzq %[x4], %[x2]\n\t"
      "cmovnzq %[x5], %[x3]\n\t"
      "cmovnzq %[x6], %[x4]\n\t"
      "cmovnzq %[z], %[x5]\n\t"
      "cmovnzq %[z], %[x6]\n\t"
      "testq $4, %[w]\n\t"
      "cmovnzq %[x4], %[x0]\n\t"
      "cmovnzq %[x5], %[x1]\n\t"
      "cmovnzq %[x6], %[x2]\n\t"
      "cmovnzq %[z], %[x3]\n\t"
      "cmovnzq %[z], %[x4]\n\t"
      "cmovnzq %[z], %[x5]\n\t"
      : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [x4] "+&r"(x4), [x5] "+&r"(x5),
        [x6] "+&r"(x6)
      : [w] "r"(w), [z] "r"(u64{0})
      : "cc");
}
#else
// The same as sums over the possible counts, each term masked by whether it
// is the count (w < 8).
inline void word_masks(u64 m[7], u64 w) {
  for (int k = 0; k < 7; k++) m[k] = mask64(equal64(w, static_cast<u64>(k)));
}

inline void words_up(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 w) {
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

inline void words_down(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 x6, u64 w) {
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
#endif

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
template <bool TWICE>
inline void shift_divisor(u64 out[], const u64 x[WIDE], const Shift& s) {
  Seven t = bit_shift_left(x, s);
  words_up(t.w0, t.w1, t.w2, t.w3, t.w4, t.w5, s.words);
  out[0] = t.w0, out[1] = t.w1, out[2] = t.w2, out[3] = t.w3, out[4] = t.w4, out[5] = t.w5;
  if (TWICE) {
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
inline void shift_left12(u64 out[2 * WIDE], const u64 x[WIDE], const Shift& s) {
  Seven t = bit_shift_left(x, s);
  Seven h = t;
  words_up(t.w0, t.w1, t.w2, t.w3, t.w4, t.w5, s.words);
  words_down(h.w0, h.w1, h.w2, h.w3, h.w4, h.w5, h.w6, 6 - s.words);
  out[0] = t.w0, out[1] = t.w1, out[2] = t.w2, out[3] = t.w3, out[4] = t.w4, out[5] = t.w5;
  out[6] = h.w0, out[7] = h.w1, out[8] = h.w2, out[9] = h.w3, out[10] = h.w4, out[11] = h.w5;
}

// x = x >> s over six words.
inline void shift_right(u64 x[WIDE], const Shift& s) {
  u64 t0 = opaque(x[0]), t1 = opaque(x[1]), t2 = opaque(x[2]);
  u64 t3 = opaque(x[3]), t4 = opaque(x[4]), t5 = opaque(x[5]);
  words_down(t0, t1, t2, t3, t4, t5, 0, s.words);
  const u64 b = s.bits, c = 63 - s.bits;
  x[0] = (t0 >> b) | ((t1 << 1) << c);
  x[1] = (t1 >> b) | ((t2 << 1) << c);
  x[2] = (t2 >> b) | ((t3 << 1) << c);
  x[3] = (t3 >> b) | ((t4 << 1) << c);
  x[4] = (t4 >> b) | ((t5 << 1) << c);
  x[5] = t5 >> b;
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
// The division steps for processors with BMI2 and ADX (fast_path) produce
// two quotient words at a time: the time of a division is the length of the
// chain of steps, and a two-word step is shorter than two one-word ones (its
// second 3/2 division follows the first directly, and the subtraction and
// add-backs are made once). See divide_magnitudes.

// div_3by2 with mulx, (r0, u0) - (d1, d0) formed beside the first product
// and both adjustments made by cmov: (r1, r0, u0) / (d1, d0) for
// (r1, r0) < (d1, d0); the remainder replaces (r1, r0); returns the digit.
inline u64 div_3by2_fast(u64& r1, u64& r0, u64 u0, const u64& d1, const u64& d0, const u64& v) {
  u64 a, c, g, h, t, q;
  __asm__(
      "movq %[n2], %%rdx\n\t"
      "mulxq %[v], %[a], %[c]\n\t"
      "movq %[n0], %[g]\n\t"
      "subq %[d0], %[g]\n\t"
      "movq %[n1], %[h]\n\t"
      "sbbq %[d1], %[h]\n\t"
      "addq %[n1], %[a]\n\t"
      "adcq %[n2], %[c]\n\t"
      "movq %[c], %%rdx\n\t"
      "mulxq %[d0], %[n0], %[n1]\n\t"
      "movq %[c], %[t]\n\t"
      "imulq %[d1], %[t]\n\t"
      "subq %[t], %[h]\n\t"
      "subq %[n0], %[g]\n\t"
      "sbbq %[n1], %[h]\n\t"
      "leaq 1(%[c]), %%rdx\n\t"
      "movq %[g], %[n0]\n\t"
      "addq %[d0], %[n0]\n\t"
      "movq %[h], %[n1]\n\t"
      "adcq %[d1], %[n1]\n\t"
      "cmpq %[a], %[h]\n\t"
      "cmovaeq %[c], %%rdx\n\t"
      "cmovaeq %[n0], %[g]\n\t"
      "cmovaeq %[n1], %[h]\n\t"
      "movq %[g], %[n0]\n\t"
      "subq %[d0], %[n0]\n\t"
      "movq %[h], %[n1]\n\t"
      "sbbq %[d1], %[n1]\n\t"
      "cmovaeq %[n0], %[g]\n\t"
      "cmovaeq %[n1], %[h]\n\t"
      "sbbq $-1, %%rdx\n\t"
      : [n2] "+&r"(r1), [n1] "+&r"(r0), [n0] "+&r"(u0), "=&d"(q), [a] "=&r"(a), [c] "=&r"(c),
        [g] "=&r"(g), [h] "=&r"(h), [t] "=&r"(t)
      : [v] "m"(v), [d1] "m"(d1), [d0] "m"(d0)
      : "cc");
  r1 = h;
  r0 = g;
  return q;
}

// (y, x, h, c, a) = %rdx B[0..4), g a scratch word: the row that both
// blocks of a two-word step subtract, one per digit.
#define VARNEL_ROW4                      \
  "mulxq 0*8(%[b]), %[a], %[c]\n\t"     \
  "mulxq 1*8(%[b]), %[g], %[h]\n\t"     \
  "addq %[g], %[c]\n\t"                 \
  "mulxq 2*8(%[b]), %[g], %[x]\n\t"     \
  "adcq %[g], %[h]\n\t"                 \
  "mulxq 3*8(%[b]), %[g], %[y]\n\t"     \
  "adcq %[g], %[x]\n\t"                 \
  "adcq $0, %[y]\n\t"

// The high digit's row, as soon as that digit is known: u[1..4) -= the low
// three words of q B[0..4); (h1, h0) = its top two words plus the borrow,
// which pair_low takes from the top of the remainder.
inline void pair_high_row(u64 u[4], const u64* B, u64 q, u64& h1, u64& h0) {
  u64 a, c, g, h, x, y, rdx;
  __asm__(
      "movq %[q], %%rdx\n\t"
      VARNEL_ROW4
      "subq %[a], 1*8(%[u])\n\t"
      "sbbq %[c], 2*8(%[u])\n\t"
      "sbbq %[h], 3*8(%[u])\n\t"
      "adcq $0, %[x]\n\t"
      "adcq $0, %[y]\n\t"
      : [a] "=&r"(a), [c] "=&r"(c), [g] "=&r"(g), [h] "=&r"(h), [x] "=&r"(x), [y] "=&r"(y), "=&d"(rdx)
      : [u] "r"(u), [b] "r"(B), [q] "rm"(q)
      : "cc", "memory");
  h1 = y;
  h0 = x;
}

// The rest of a two-word step, once the low digit q is known. (k, s1, s0)
// is the top of the remainder left by the 3/2 divisions, (h1, h0) from
// pair_high_row, BB holds B[0..6), 2B[0..7) and a zero word. The step's
// remainder W = (k, s1, s0, u[3..0]) - (h1, h0) 2^256 - q B[0..4) lies in
// [-2B, B), and the true remainder is the first of W, W + B and W + 2B that
// is not negative. All three are formed: W + B on the carry flag and
// W + 2B on the overflow flag side by side (adcx, adox), only their top
// words kept, chosen by the signs with cmov (whose timing does not depend on
// the condition), since the next step waits for them; the low three words
// follow, W plus a masked B or 2B. The top three words go to (n2, n1, n0),
// the low three to u[0..3); returns how many times B was added (0 to 2).
// Thirteen registers: -O0 builds have fourteen to spare.
inline u64 pair_low(u64 u[4], const u64* BB, u64 q, u64 k, u64& n2, u64& n1, u64& n0, u64 h1, u64 h0) {
  u64 s1 = n2, s0 = n1, a, c, g, h, x, y, p;
  __asm__(
      "subq %[h0], %[s0]\n\t"
      "sbbq %[h1], %[s1]\n\t"
      "sbbq $0, %[k]\n\t"
      VARNEL_ROW4
      // W: its low words into (h, c, a, g), stored as they are for the
      // add-back below, and its top words into (k, s1, s0).
      "movq 0*8(%[u]), %[g]\n\t"
      "subq %[a], %[g]\n\t"
      "movq 1*8(%[u]), %[a]\n\t"
      "sbbq %[c], %[a]\n\t"
      "movq 2*8(%[u]), %[c]\n\t"
      "sbbq %[h], %[c]\n\t"
      "movq 3*8(%[u]), %[h]\n\t"
      "sbbq %[x], %[h]\n\t"
      "sbbq %[y], %[s0]\n\t"
      "sbbq $0, %[s1]\n\t"
      "sbbq $0, %[k]\n\t"
      "movq %[g], 0*8(%[u])\n\t"
      "movq %[a], 1*8(%[u])\n\t"
      "movq %[c], 2*8(%[u])\n\t"
      // W + B (top words into y, x, c and the sign word p) on the carry
      // flag, W + 2B (top words into g, a, rdx) on the overflow flag.
      "xorl %k[x], %k[x]\n\t"
      "movq %[g], %[x]\n\t"
      "adcxq 0*8(%[b]), %[x]\n\t"
      "adoxq 6*8(%[b]), %[g]\n\t"
      "movq %[a], %[x]\n\t"
      "adcxq 1*8(%[b]), %[x]\n\t"
      "adoxq 7*8(%[b]), %[a]\n\t"
      "movq %[c], %[x]\n\t"
      "adcxq 2*8(%[b]), %[x]\n\t"
      "adoxq 8*8(%[b]), %[c]\n\t"
      "movq %[h], %[y]\n\t"
      "adcxq 3*8(%[b]), %[y]\n\t"
      "movq %[h], %[g]\n\t"
      "adoxq 9*8(%[b]), %[g]\n\t"
      "movq %[s0], %[x]\n\t"
      "adcxq 4*8(%[b]), %[x]\n\t"
      "movq %[s0], %[a]\n\t"
      "adoxq 10*8(%[b]), %[a]\n\t"
      "movq %[s1], %[c]\n\t"
      "adcxq 5*8(%[b]), %[c]\n\t"
      "movq %[s1], %%rdx\n\t"
      "adoxq 11*8(%[b]), %%rdx\n\t"
      "movq %[k], %[p]\n\t"
      "adcxq 13*8(%[b]), %[p]\n\t"  // the sign word of W + B (word 13 is 0)
      // W if W >= 0, else W + B; then W + 2B if W + B < 0 (which implies
      // W < 0). W's sign is known first, so its choice is made first.
      "testq %[k], %[k]\n\t"
      "cmovnsq %[h], %[y]\n\t"
      "cmovnsq %[s0], %[x]\n\t"
      "cmovnsq %[s1], %[c]\n\t"
      "testq %[p], %[p]\n\t"
      "cmovnsq %[y], %[g]\n\t"
      "cmovnsq %[x], %[a]\n\t"
      "cmovnsq %[c], %%rdx\n\t"
      // The low three words: W + B (mask k ^ p) or W + 2B (mask p).
      "sarq $63, %[p]\n\t"
      "sarq $63, %[k]\n\t"
      "xorq %[p], %[k]\n\t"
      "movq 0*8(%[b]), %[x]\n\t"
      "andq %[k], %[x]\n\t"
      "movq 6*8(%[b]), %[h]\n\t"
      "andq %[p], %[h]\n\t"
      "orq %[h], %[x]\n\t"
      "movq 1*8(%[b]), %[y]\n\t"
      "andq %[k], %[y]\n\t"
      "movq 7*8(%[b]), %[h]\n\t"
      "andq %[p], %[h]\n\t"
      "orq %[h], %[y]\n\t"
      "movq 2*8(%[b]), %[c]\n\t"
      "andq %[k], %[c]\n\t"
      "movq 8*8(%[b]), %[h]\n\t"
      "andq %[p], %[h]\n\t"
      "orq %[h], %[c]\n\t"
      "addq %[x], 0*8(%[u])\n\t"
      "adcq %[y], 1*8(%[u])\n\t"
      "adcq %[c], 2*8(%[u])\n\t"
      // back = 1 (W < 0) + 1 (W + B < 0), from the masks k ^ p and p.
      "addq %[p], %[k]\n\t"
      "addq %[p], %[k]\n\t"
      "negq %[k]\n\t"
      : [k] "+&r"(k), [s1] "+&r"(s1), [s0] "+&r"(s0), "+&d"(q), [a] "=&r"(a), [c] "=&r"(c), [g] "=&r"(g),
        [h] "=&r"(h), [x] "=&r"(x), [y] "=&r"(y), [p] "=&r"(p)
      : [u] "r"(u), [b] "r"(BB), [h1] "rm"(h1), [h0] "rm"(h0)
      : "cc", "memory");
  n2 = q;
  n1 = a;
  n0 = g;
  return k;
}
#undef VARNEL_ROW4
#endif

#if defined(VARNEL_BIGINT_FAST_PATH)
// The quotient words and remainder of divide_magnitudes on the fast path,
// two words per step. N, (d1, d0), v and (n2, n1, n0) as set up there; BB
// holds Bn, 2 Bn (seven words) and a zero word.
//
// A step's two digits are the 4/2 quotient of the top four window words by
// (d1, d0), two 3/2 divisions in a row, and lie at most 2 above the true
// ones: that quotient exceeds the true one by less than 1 plus itself over
// (d1, d0), and it is below 2^128 while (d1, d0) >= 2^127. When the top
// two remainder words equal (d1, d0) the 3/2 divisions do not apply; the
// digits are then 2^128 - 1 (at most 2 too many, as before) and the top of
// the remainder is (n0, u4) + (d1, d0), which may carry into a third word.
//
// The first step's digits are nonzero only when B < 2^128, and then Bn's low
// four words are zero: the digits are the 4/2 quotient alone, and the
// remainder its remainder followed by N[7..4]. Otherwise the digits are zero
// and the remainder is N[9..4] (N's top two words are zero). Both are formed
// and one kept by mask.
inline void divide_steps_fast(u64 Q[WIDE], u64 N[2 * WIDE], const u64 BB[14], const Shift& s, u64 d1,
                              u64 d0, const u64& v, u64& n2, u64& n1, u64& n0) {
  {
    const u64 short_divisor = mask64(less64(3, s.words));  // B < 2^128
    u64 r1 = n2, r0 = n1;
    const u64 qh = div_3by2_fast(r1, r0, n0, d1, d0, v);
    const u64 ql = div_3by2_fast(r1, r0, N[8], d1, d0, v);
    Q[5] = qh & short_divisor;
    Q[4] = ql & short_divisor;
    // By cmov (its timing does not depend on the condition): the next step
    // waits for these two.
    u64 t1 = n0, t0 = N[8];
    __asm__("testq %[m], %[m]\n\t"
            "cmovnzq %[r1], %[t1]\n\t"
            "cmovnzq %[r0], %[t0]\n\t"
            : [t1] "+&r"(t1), [t0] "+&r"(t0)
            : [m] "r"(short_divisor), [r1] "r"(r1), [r0] "r"(r0)
            : "cc");
    n2 = t1;
    n1 = t0;
    n0 = N[7];
  }
  // Step p brings in N[2p + 1] and N[2p]; the remainder is then
  // (n2, n1, n0, N[2p + 2], N[2p + 1], N[2p]).
  // Unrolled: each step's code its own, so that the processor's predictions
  // (which loads wait for which stores) are kept apart.
#pragma GCC unroll 2
  for (int p = WIDE / 2 - 2; p >= 0; p--) {
    u64* u = N + 2 * p;
    const u64 eq = mask64(equal64(n2, d1) & equal64(n1, d0));
    u64 r1 = n2, r0 = n1;
    const u64 qh = div_3by2_fast(r1, r0, n0, d1, d0, v) | eq;
    u64 h1, h0;
    pair_high_row(u, BB, qh, h1, h0);
    const u64 u4 = u[4];
    const u64 ql = div_3by2_fast(r1, r0, u4, d1, d0, v) | eq;
    const u64 e0 = u4 + d0;
    const u64 c0 = less64(e0, d0);
    const u64 t1 = n0 + d1;
    const u64 e1 = t1 + c0;
    const u64 k = (less64(t1, d1) | less64(e1, c0)) & eq;
    n2 = (r1 & ~eq) | (e1 & eq);
    n1 = (r0 & ~eq) | (e0 & eq);
    const u64 back = pair_low(u, BB, ql, k, n2, n1, n0, h1, h0);
    Q[2 * p] = ql - back;
    Q[2 * p + 1] = qh - less64(ql, back);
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
// remainder is (d1, d0) plus the third word; both are chosen by mask. The
// fast path makes the same division two digits at a time
// (divide_steps_fast).
template <bool FAST>
void divide_magnitudes(u64 Q[WIDE], u64 R[WIDE], const u64 A[WIDE], const u64 B[WIDE]) {
  u64 d1, d0;  // Bn[5] and Bn[4]
  const Shift s = normalising_shift(B, d1, d0);
  const u64 v = reciprocal_3by2(d1, d0);
  u64 BB[14], N[2 * WIDE];  // Bn = BB[0..6); the fast path's add-back rows after it
  shift_divisor<FAST>(BB, B, s);
  shift_left12(N, A, s);
  const u64* Bn = BB;
  // (n2, n1) are the top two words of the running remainder, which is
  // below Bn; step j brings in N[j] and leaves the new remainder in
  // N[j .. j+4) and (n2, n1).
  u64 n2 = N[2 * WIDE - 1], n1 = N[2 * WIDE - 2], n0 = N[2 * WIDE - 3];
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (FAST) {
    divide_steps_fast(Q, N, BB, s, d1, d0, v, n2, n1, n0);
    // One word at a time (opaque() keeps the compiler from pairing them into
    // vector loads, which would wait for the step's word stores to complete).
    for (int i = 0; i < 3; i++) R[i] = opaque(N[i]);
    R[3] = n0;
    R[4] = n1;
    R[5] = n2;
    shift_right(R, s);
    return;
  }
#endif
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
    Q[j] = step_low(u, Bn, q, ~top_eq, r1, r0);
    n0 = u[3];
    n2 = r1;
    n1 = r0;
  }
  for (int i = 0; i < 4; i++) R[i] = N[i];
  R[4] = n1;
  R[5] = n2;
  shift_right(R, s);
}

// The signed division behind every quotient and remainder, on wide views:
// Q = a / b truncated toward zero, R = a - b Q. Returns in zero whether b is
// 0 (both results are then meaningless) and in overflow whether Q is out of
// range (only -2^383 / -1).
void divide(u64 Q[WIDE], u64 R[WIDE], u64& zero, u64& overflow, const u64 a[WIDE], const u64 b[WIDE]) {
  u64 A[WIDE], B[WIDE];
  // Word by word (opaque): copied as vectors, the words would be read back
  // one at a time from the halves of wider stores, which waits for them.
  // The divisor first: the division waits for it, not for the dividend.
  for (int i = 0; i < WIDE; i++) B[i] = opaque(b[i]);
  const u64 sb = B[WIDE - 1] >> 63;
  cond_negate(B, sb);
  for (int i = 0; i < WIDE; i++) A[i] = opaque(a[i]);
  const u64 sa = A[WIDE - 1] >> 63;
  cond_negate(A, sa);
  // A zero divisor runs the same steps on meaningless values (no step
  // divides, and none can fault); both results are then NaN.
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) {  // a property of the processor, not of the operands
    divide_magnitudes<true>(Q, R, A, B);
  } else {
    divide_magnitudes<false>(Q, R, A, B);
  }
#else
  divide_magnitudes<false>(Q, R, A, B);
#endif
  u64 any = 0;
  // Word by word (opaque): the words were stored one at a time, and a
  // vector load of two of them would wait for both stores.
  for (int i = 0; i < WIDE; i++) any |= opaque(B[i]);
  zero = nonzero64(any) ^ 1;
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

// The same for the wide form.
void divide_wide(BigWide* qd, BigWide* rd, const BigWide* a, const BigWide* b) {
  u64 Q[WIDE], R[WIDE], zero, overflow;
  const u64 nan = any_nan(a, b);
  divide(Q, R, zero, overflow, a->w, b->w);
  store_result(qd, Q, nan | zero | overflow);
  store_result(rd, R, nan | zero);
}

// bigwide_mul for every processor, kept out of line so that the fast path
// does not pay for its stack frame.
__attribute__((noinline)) void mul_wide_generic(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 S[19], neg;
  const u64 nan = any_nan(a, b) | signed_product(S, a->w, b->w, neg);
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
