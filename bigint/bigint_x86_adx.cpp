// The x86-64 routines for processors with BMI2, ADX and AVX2 (see
// bigint_x86_adx.h). Nothing here runs unless bigint_x86.cpp found those
// features; the code needs no target attribute where it is assembly, and
// the vector code is compiled for AVX2 and BMI2 alone.
//
// The product and the division steps use mulx, which leaves the flags alone,
// with two carry chains at once: one on the carry flag (adcx) and one on the
// overflow flag (adox). The division steps make two quotient words each: the
// time of a division is the length of the chain of steps, and a two-word
// step is shorter than two one-word ones (its second 3/2 division follows
// the first directly, and the subtraction and add-backs are made once).
//
// The repacking between 31-bit limbs and 64-bit words uses vector shifts.
#include "bigint/bigint_x86_adx.h"

#include <immintrin.h>

namespace varnel::bigint_detail::adx {

namespace {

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
      : [n2] "+&r"(r1), [n1] "+&r"(r0), [n0] "+&r"(u0),
        "=&d"(q), [a] "=&r"(a), [c] "=&r"(c), [g] "=&r"(g), [h] "=&r"(h), [t] "=&r"(t)
      : [v] "m"(v), [d1] "m"(d1), [d0] "m"(d0)
      : "cc");
  r1 = h;
  r0 = g;
  return q;
}

// (y, x, h, c, a) = %rdx B[0..4), g a scratch word: the row that both
// blocks of a two-word step subtract, one per digit.
#define VARNEL_ROW4                 \
  "mulxq 0*8(%[b]), %[a], %[c]\n\t" \
  "mulxq 1*8(%[b]), %[g], %[h]\n\t" \
  "addq %[g], %[c]\n\t"             \
  "mulxq 2*8(%[b]), %[g], %[x]\n\t" \
  "adcq %[g], %[h]\n\t"             \
  "mulxq 3*8(%[b]), %[g], %[y]\n\t" \
  "adcq %[g], %[x]\n\t"             \
  "adcq $0, %[y]\n\t"

// The high digit's row, as soon as that digit is known: u[1..4) -= the low
// three words of q B[0..4); (h1, h0) = its top two words plus the borrow,
// which pair_low takes from the top of the remainder.
inline void pair_high_row(u64 u[4], const u64* B, u64 q, u64& h1, u64& h0) {
  u64 a, c, g, h, x, y, rdx;
  __asm__("movq %[q], %%rdx\n\t" VARNEL_ROW4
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
      "sbbq $0, %[k]\n\t" VARNEL_ROW4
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
      : [k] "+&r"(k), [s1] "+&r"(s1), [s0] "+&r"(s0),
        "+&d"(q), [a] "=&r"(a), [c] "=&r"(c), [g] "=&r"(g), [h] "=&r"(h), [x] "=&r"(x), [y] "=&r"(y), [p] "=&r"(p)
      : [u] "r"(u), [b] "r"(BB), [h1] "rm"(h1), [h0] "rm"(h0)
      : "cc", "memory");
  n2 = q;
  n1 = a;
  n0 = g;
  return k;
}
#undef VARNEL_ROW4

}  // namespace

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

void two_digit_steps(u64 Q[WIDE], u64 N[2 * WIDE], const u64 BB[14], const Shift& s, u64 d1, u64 d0, const u64& v,
                     u64& n2, u64& n1, u64& n0) {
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
    __asm__(
        "testq %[m], %[m]\n\t"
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

// bigwide_mul in two blocks of assembly that keep every word in registers
// or in the scratch array S.
//
// The first block takes |a| to S[0..6) and |b| to S[6..12) by masked
// negation (words xored with the sign mask, then the mask subtracted along
// one borrow chain), and leaves the product's sign mask in S[19], the
// operands' NaN as a mask in S[20] and, in S[21], the OR of the 128-bit
// products |a|[i] (|b|[6 - i] | ... | |b|[5]) for i = 1..5: nonzero iff some
// word product at i + j >= 6 is nonzero, which alone puts |a b| at 2^384 or
// more (a 128-bit product is zero iff a factor is).
//
// The second block sums the low triangle of word products (i + j <= 5) row
// by row into seven registers, modulo 2^448 (exact whenever no word product
// at i + j >= 6 is nonzero): mulx leaves the flags alone, and the low and
// high halves of a row's products go into two carry chains at once, one on
// the carry flag (adcx) and one on the overflow flag (adox). Then the range
// (|a b| >= 2^384 iff S[21] or word 6 is nonzero; below that, bit 383 may be
// set only for exactly 2^383 with a negative sign), the sign put back by
// masked negation, and the words stored, cleared when the product is out of
// range or an operand NaN.
//
// d may be a or b: both are read in full, by the first block, before d is
// written.
void mul(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 S[22];
  {
    u64 r0, r1, r2, r3, r4, r5, rdx;
#define VARNEL_MAGNITUDE(src, dst, sign)                            \
  "movq 40(%[" #src                                                 \
  "]), %%rdx\n\t"                                                   \
  "sarq $63, %%rdx\n\t"                                             \
  "movq %%rdx, " #sign                                              \
  "(%[s])\n\t"                                                      \
  "movq 0(%[" #src "]), %[r0]\n\tmovq 8(%[" #src                    \
  "]), %[r1]\n\t"                                                   \
  "movq 16(%[" #src "]), %[r2]\n\tmovq 24(%[" #src                  \
  "]), %[r3]\n\t"                                                   \
  "movq 32(%[" #src "]), %[r4]\n\tmovq 40(%[" #src                  \
  "]), %[r5]\n\t"                                                   \
  "xorq %%rdx, %[r0]\n\txorq %%rdx, %[r1]\n\txorq %%rdx, %[r2]\n\t" \
  "xorq %%rdx, %[r3]\n\txorq %%rdx, %[r4]\n\txorq %%rdx, %[r5]\n\t" \
  "subq %%rdx, %[r0]\n\tsbbq %%rdx, %[r1]\n\tsbbq %%rdx, %[r2]\n\t" \
  "sbbq %%rdx, %[r3]\n\tsbbq %%rdx, %[r4]\n\tsbbq %%rdx, %[r5]\n\t" \
  "movq %[r0], " #dst "+0(%[s])\n\tmovq %[r1], " #dst               \
  "+8(%[s])\n\t"                                                    \
  "movq %[r2], " #dst "+16(%[s])\n\tmovq %[r3], " #dst              \
  "+24(%[s])\n\t"                                                   \
  "movq %[r4], " #dst "+32(%[s])\n\tmovq %[r5], " #dst "+40(%[s])\n\t"
    // rdx is the OR of |b|'s top words so far, r3 the OR of the products.
#define VARNEL_HIGH(i, j)      \
  "orq 48+" #j                 \
  "*8(%[s]), %%rdx\n\t"        \
  "mulxq " #i                  \
  "*8(%[s]), %[r0], %[r1]\n\t" \
  "orq %[r0], %[r3]\n\t"       \
  "orq %[r1], %[r3]\n\t"
    __asm__(
        VARNEL_MAGNITUDE(a, 0, 152)
        VARNEL_MAGNITUDE(b, 48, 160)
        "movq 152(%[s]), %%rdx\n\t"
        "xorq 160(%[s]), %%rdx\n\t"
        "movq %%rdx, 152(%[s])\n\t"
        "movq 48(%[a]), %%rdx\n\t"
        "orq 48(%[b]), %%rdx\n\t"
        "negq %%rdx\n\t"
        "sbbq %%rdx, %%rdx\n\t"
        "movq %%rdx, 160(%[s])\n\t"
        "xorl %%edx, %%edx\n\t"
        "xorl %k[r3], %k[r3]\n\t"
        VARNEL_HIGH(1, 5) VARNEL_HIGH(2, 4) VARNEL_HIGH(3, 3) VARNEL_HIGH(4, 2) VARNEL_HIGH(5, 1)
        "movq %[r3], 168(%[s])\n\t"
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
          "=&d"(rdx), "=m"(S)
        : [a] "r"(a), [b] "r"(b), [s] "r"(S), "m"(*a), "m"(*b)
        : "cc");
#undef VARNEL_MAGNITUDE
#undef VARNEL_HIGH
  }
  u64 p0, p1, p2, p3, p4, p5, p6, lo, hi, rdx;
  // One product of row i: the low half into word w on the carry chain, the
  // high half into word w + 1 on the overflow chain.
#define VARNEL_ROW_PRODUCT(j, w, w1) \
  "mulxq 48+" #j                     \
  "*8(%[s]), %[lo], %[hi]\n\t"       \
  "adcxq %[lo], %[" #w               \
  "]\n\t"                            \
  "adoxq %[hi], %[" #w1 "]\n\t"
  // Row start: both flags cleared, |a|[i] in rdx. Row end: the carry
  // chain's last carry into word 6 (the overflow chain's, beyond word 6, is
  // dropped: the sum is taken modulo 2^448).
#define VARNEL_ROW_START(i) \
  "xorl %k[lo], %k[lo]\n\t" \
  "movq " #i "*8(%[s]), %%rdx\n\t"
#define VARNEL_ROW_END "adcq $0, %[p6]\n\t"
  __asm__(
      // Row 0 sets the seven words.
      "movq 0(%[s]), %%rdx\n\t"
      "mulxq 48(%[s]), %[p0], %[p1]\n\t"
      "mulxq 56(%[s]), %[lo], %[p2]\n\t"
      "addq %[lo], %[p1]\n\t"
      "mulxq 64(%[s]), %[lo], %[p3]\n\t"
      "adcq %[lo], %[p2]\n\t"
      "mulxq 72(%[s]), %[lo], %[p4]\n\t"
      "adcq %[lo], %[p3]\n\t"
      "mulxq 80(%[s]), %[lo], %[p5]\n\t"
      "adcq %[lo], %[p4]\n\t"
      "mulxq 88(%[s]), %[lo], %[p6]\n\t"
      "adcq %[lo], %[p5]\n\t"
      "adcq $0, %[p6]\n\t" VARNEL_ROW_START(1) VARNEL_ROW_PRODUCT(0, p1, p2) VARNEL_ROW_PRODUCT(1, p2, p3)
          VARNEL_ROW_PRODUCT(2, p3, p4) VARNEL_ROW_PRODUCT(3, p4, p5) VARNEL_ROW_PRODUCT(4, p5, p6)
              VARNEL_ROW_END VARNEL_ROW_START(2) VARNEL_ROW_PRODUCT(0, p2, p3) VARNEL_ROW_PRODUCT(1, p3, p4)
                  VARNEL_ROW_PRODUCT(2, p4, p5) VARNEL_ROW_PRODUCT(3, p5, p6) VARNEL_ROW_END VARNEL_ROW_START(3)
                      VARNEL_ROW_PRODUCT(0, p3, p4) VARNEL_ROW_PRODUCT(1, p4, p5) VARNEL_ROW_PRODUCT(2, p5, p6)
                          VARNEL_ROW_END VARNEL_ROW_START(4) VARNEL_ROW_PRODUCT(0, p4, p5) VARNEL_ROW_PRODUCT(1, p5, p6)
                              VARNEL_ROW_END VARNEL_ROW_START(5) VARNEL_ROW_PRODUCT(0, p5, p6) VARNEL_ROW_END
      // The NaN mask into hi: a high product or word 6 nonzero ...
      "movq 168(%[s]), %[hi]\n\t"
      "orq %[p6], %[hi]\n\t"
      "negq %[hi]\n\t"
      "sbbq %[hi], %[hi]\n\t"
      // ... or bit 383 set, unless the rest is zero and the sign negative ...
      "leaq (%[p5], %[p5]), %[lo]\n\t"
      "orq %[p0], %[lo]\n\t"
      "orq %[p1], %[lo]\n\t"
      "orq %[p2], %[lo]\n\t"
      "orq %[p3], %[lo]\n\t"
      "orq %[p4], %[lo]\n\t"
      "cmpq $1, %[lo]\n\t"
      "sbbq %[lo], %[lo]\n\t"
      "andq 152(%[s]), %[lo]\n\t"
      "notq %[lo]\n\t"
      "movq %[p5], %[p6]\n\t"
      "sarq $63, %[p6]\n\t"
      "andq %[lo], %[p6]\n\t"
      "orq %[p6], %[hi]\n\t"
      // ... or a NaN operand.
      "orq 160(%[s]), %[hi]\n\t"
      "movq %[hi], %[lo]\n\t"
      "andl $1, %k[lo]\n\t"
      "movq %[lo], 48(%[d])\n\t"
      "notq %[hi]\n\t"  // the mask of the words kept
      // The sign back on: (P ^ m) - m.
      "movq 152(%[s]), %%rdx\n\t"
      "xorq %%rdx, %[p0]\n\txorq %%rdx, %[p1]\n\txorq %%rdx, %[p2]\n\t"
      "xorq %%rdx, %[p3]\n\txorq %%rdx, %[p4]\n\txorq %%rdx, %[p5]\n\t"
      "subq %%rdx, %[p0]\n\tsbbq %%rdx, %[p1]\n\tsbbq %%rdx, %[p2]\n\t"
      "sbbq %%rdx, %[p3]\n\tsbbq %%rdx, %[p4]\n\tsbbq %%rdx, %[p5]\n\t"
      "andq %[hi], %[p0]\n\tandq %[hi], %[p1]\n\tandq %[hi], %[p2]\n\t"
      "andq %[hi], %[p3]\n\tandq %[hi], %[p4]\n\tandq %[hi], %[p5]\n\t"
      "movq %[p0], 0(%[d])\n\tmovq %[p1], 8(%[d])\n\tmovq %[p2], 16(%[d])\n\t"
      "movq %[p3], 24(%[d])\n\tmovq %[p4], 32(%[d])\n\tmovq %[p5], 40(%[d])\n\t"
      : [p0] "=&r"(p0), [p1] "=&r"(p1), [p2] "=&r"(p2), [p3] "=&r"(p3), [p4] "=&r"(p4), [p5] "=&r"(p5), [p6] "=&r"(p6),
        [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(rdx), "=m"(*d)
      : [s] "r"(S), [d] "r"(d), "m"(S)
      : "cc");
#undef VARNEL_ROW_PRODUCT
#undef VARNEL_ROW_START
#undef VARNEL_ROW_END
}

namespace {

#define VARNEL_AVX2 __attribute__((target("avx2,bmi2")))

// Buffer view -> wide view, as unpack. Word j of the wide view is
// (L[2j] + L[2j+1] 2^31) >> 2j | L[2j+2] << (62 - 2j): the pair of limbs is
// one 64-bit load of buffer words 2j+1 and 2j+2, with the upper limb moved
// down one bit; the third limb is the low half of the load two words on,
// whose upper half the shift pushes out. Words 0-3 in one vector, 4-5 in
// another.
VARNEL_AVX2 inline void unpack_vec(const u32* a, u64 w[WIDE]) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 3));
  __m256i pair = _mm256_sub_epi64(v, _mm256_slli_epi64(_mm256_srli_epi64(v, 32), 31));
  __m256i lo = _mm256_or_si256(_mm256_srlv_epi64(pair, _mm256_setr_epi64x(0, 2, 4, 6)),
                               _mm256_sllv_epi64(v2, _mm256_setr_epi64x(62, 60, 58, 56)));
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 9));
  u64 w11;
  __builtin_memcpy(&w11, a + 11, sizeof w11);
  const __m128i u2 = _mm_set_epi64x(static_cast<long long>(a[13]), static_cast<long long>(w11));
  __m128i pair2 = _mm_sub_epi64(u, _mm_slli_epi64(_mm_srli_epi64(u, 32), 31));
  __m128i hi = _mm_or_si128(_mm_srlv_epi64(pair2, _mm_set_epi64x(10, 8)), _mm_sllv_epi64(u2, _mm_set_epi64x(52, 54)));
  // Word by word: the caller reads the words one at a time, and a load
  // that takes part of a wider store waits for it on some processors.
  w[0] = static_cast<u64>(_mm256_extract_epi64(lo, 0));
  w[1] = static_cast<u64>(_mm256_extract_epi64(lo, 1));
  w[2] = static_cast<u64>(_mm256_extract_epi64(lo, 2));
  w[3] = static_cast<u64>(_mm256_extract_epi64(lo, 3));
  w[4] = static_cast<u64>(_mm_extract_epi64(hi, 0));
  w[5] = static_cast<u64>(_mm_extract_epi64(hi, 1));
}

// Wide view -> buffer, as pack. Buffer words 2j+1 and 2j+2 (limbs 2j and
// 2j+1) are one 64-bit lane: limb 2j = (w[j] << 2j | w[j-1] >> (64 - 2j))
// and limb 2j+1 = w[j] >> (31 - 2j), each masked to 31 bits; the lane for
// j = 0..3 in one vector, 4..5 in another, the top limb (sign-extended) on
// its own.
VARNEL_AVX2 inline void pack_vec(u32* d, const u64 w[WIDE], u32 nan) {
  const u64 keep = ~mask64(nan);
  // The words one at a time, through general registers: the caller has just
  // stored them one by one, and a wide load of several narrower stores
  // waits for them on some processors.
  u64 x[WIDE];
  for (int i = 0; i < WIDE; i++) x[i] = opaque(w[i] & keep);
  const __m256i cur = _mm256_set_epi64x(static_cast<long long>(x[3]), static_cast<long long>(x[2]),
                                        static_cast<long long>(x[1]), static_cast<long long>(x[0]));
  const __m256i low_limb = _mm256_set1_epi64x(LIMB_MASK);
  const __m256i high_limb = _mm256_set1_epi64x(static_cast<long long>(static_cast<u64>(LIMB_MASK) << 32));
  // Lanes (w0, w0, w1, w2): lane 0's shift by 64 gives the zero below w0.
  __m256i prev = _mm256_permute4x64_epi64(cur, 0x90);
  __m256i even = _mm256_or_si256(_mm256_sllv_epi64(cur, _mm256_setr_epi64x(0, 2, 4, 6)),
                                 _mm256_srlv_epi64(prev, _mm256_setr_epi64x(64, 62, 60, 58)));
  __m256i odd = _mm256_sllv_epi64(cur, _mm256_setr_epi64x(1, 3, 5, 7));
  __m256i lo = _mm256_or_si256(_mm256_and_si256(even, low_limb), _mm256_and_si256(odd, high_limb));
  const __m128i cur2 = _mm_set_epi64x(static_cast<long long>(x[5]), static_cast<long long>(x[4]));
  const __m128i prev2 = _mm_set_epi64x(static_cast<long long>(x[4]), static_cast<long long>(x[3]));
  __m128i even2 =
      _mm_or_si128(_mm_sllv_epi64(cur2, _mm_set_epi64x(10, 8)), _mm_srlv_epi64(prev2, _mm_set_epi64x(54, 56)));
  __m128i odd2 = _mm_sllv_epi64(cur2, _mm_set_epi64x(11, 9));
  __m128i hi = _mm_or_si128(_mm_and_si128(even2, _mm256_castsi256_si128(low_limb)),
                            _mm_and_si128(odd2, _mm256_castsi256_si128(high_limb)));
  u32 top = static_cast<u32>(static_cast<std::int64_t>(x[5]) >> 52) & LIMB_MASK;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 1), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 9), hi);
  d[13] = top;
  d[0] = HEADER_BITS | (nan << 31);
}

}  // namespace

VARNEL_AVX2 void load_words(const u32* a, u64 w[WIDE]) { unpack_vec(a, w); }
VARNEL_AVX2 void store_words(u32* d, const u64 w[WIDE], u32 nan) { pack_vec(d, w, nan); }

}  // namespace varnel::bigint_detail::adx
