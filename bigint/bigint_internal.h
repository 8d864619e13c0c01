// Internal helpers of the 384-bit integer library, shared by its source files
// and exposed to its unit tests; nothing else includes this header.
//
// Everything here is branch-free and index-free on data: truth values are 0/1
// words turned into all-ones/all-zero masks, and every mask that decides a
// selection passes through opaque() so that the optimiser cannot see that it
// is a boolean and rebuild the selection as a conditional jump.
//
// Two limb views of the same 384-bit two's-complement value are used:
// - the buffer view, 13 limbs of 31 bits (words 1-13 of a buffer); every
//   buffer this library writes has bit 31 of each limb clear and the top limb
//   sign-extended from bit 11 (value bit 383), and operands are read on that
//   understanding;
// - the wide view, 6 words of 64 bits, least significant first, used by
//   multiplication and division.
#pragma once

#include <cstdint>

#include "bigint/bigint.h"

namespace varnel::bigint_detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

inline constexpr u32 LIMB_MASK = 0x7fffffffu;
inline constexpr u32 HEADER_BITS = 396;  // encoded bit length of a 384-bit buffer
inline constexpr u32 NAN_FLAG = 0x80000000u;
inline constexpr int LIMBS = 13;
inline constexpr int WIDE = BIGWIDE_WORDS;

// Hides a value from the optimiser: the result is the argument, but the
// compiler may assume nothing about it.
inline u32 opaque(u32 x) {
  __asm__ volatile("" : "+r"(x));
  return x;
}
inline u64 opaque(u64 x) {
  __asm__ volatile("" : "+r"(x));
  return x;
}

// All ones if bit is 1, zero if bit is 0.
inline u32 mask32(u32 bit) { return opaque(0u - bit); }
inline u64 mask64(u64 bit) { return opaque(0 - bit); }

// 1 if x != 0, else 0.
inline u32 nonzero32(u32 x) { return (x | (0u - x)) >> 31; }
inline u64 nonzero64(u64 x) { return (x | (0 - x)) >> 63; }

// 1 if a < b (unsigned), else 0. The comparison becomes a flag-setting
// instruction and a set-on-condition; opaque() keeps the optimiser from
// folding the 0/1 into a later expression as a conditional select, which
// GCC may compile to a jump (it does at -O0).
inline u64 less64(u64 a, u64 b) { return opaque(static_cast<u64>(a < b)); }
// 1 if a == b, else 0.
inline u64 equal64(u64 a, u64 b) { return opaque(static_cast<u64>(a == b)); }

// 1 if the header word marks NaN or a size other than 384 bits.
inline u32 header_nan(u32 h) { return (h >> 31) | nonzero32((h & LIMB_MASK) ^ HEADER_BITS); }

// Writes a result: header 396 with the NaN flag from nan (0/1); the limbs are
// R, or all zero when nan is 1, so every NaN buffer has the same bytes.
inline void store31(u32* d, const u32 R[LIMBS], u32 nan) {
  u32 keep = ~mask32(nan);
  d[0] = HEADER_BITS | (nan << 31);
  for (int i = 0; i < LIMBS; i++) d[i + 1] = R[i] & keep;
}

// 1 if the 31-bit limbs of a 403-bit result do not hold a 384-bit value,
// i.e. bits 383..402 (bits 11..30 of the top limb) are not all equal.
inline u32 out_of_range31(const u32 R[LIMBS]) {
  u32 t = R[12] >> 11;  // 20 bits, all zero or all one when in range
  return nonzero32((t + 1) & 0xffffeu);
}

// Buffer view -> wide view.
inline void unpack(const u32* a, u64 w[WIDE]) {
  u64 L[LIMBS];
  for (int i = 0; i < LIMBS; i++) L[i] = a[i + 1];
  w[0] = L[0] | (L[1] << 31) | (L[2] << 62);
  w[1] = (L[2] >> 2) | (L[3] << 29) | (L[4] << 60);
  w[2] = (L[4] >> 4) | (L[5] << 27) | (L[6] << 58);
  w[3] = (L[6] >> 6) | (L[7] << 25) | (L[8] << 56);
  w[4] = (L[8] >> 8) | (L[9] << 23) | (L[10] << 54);
  w[5] = (L[10] >> 10) | (L[11] << 21) | (L[12] << 52);
}

// Wide view -> buffer, as store31 (NaN flag from nan, zero limbs when NaN).
inline void pack(u32* d, const u64 w[WIDE], u32 nan) {
  u32 R[LIMBS];
  R[0] = static_cast<u32>(w[0]) & LIMB_MASK;
  R[1] = static_cast<u32>(w[0] >> 31) & LIMB_MASK;
  R[2] = static_cast<u32>((w[0] >> 62) | (w[1] << 2)) & LIMB_MASK;
  R[3] = static_cast<u32>(w[1] >> 29) & LIMB_MASK;
  R[4] = static_cast<u32>((w[1] >> 60) | (w[2] << 4)) & LIMB_MASK;
  R[5] = static_cast<u32>(w[2] >> 27) & LIMB_MASK;
  R[6] = static_cast<u32>((w[2] >> 58) | (w[3] << 6)) & LIMB_MASK;
  R[7] = static_cast<u32>(w[3] >> 25) & LIMB_MASK;
  R[8] = static_cast<u32>((w[3] >> 56) | (w[4] << 8)) & LIMB_MASK;
  R[9] = static_cast<u32>(w[4] >> 23) & LIMB_MASK;
  R[10] = static_cast<u32>((w[4] >> 54) | (w[5] << 10)) & LIMB_MASK;
  R[11] = static_cast<u32>(w[5] >> 21) & LIMB_MASK;
  R[12] = static_cast<u32>(static_cast<std::int64_t>(w[5]) >> 52) & LIMB_MASK;
  store31(d, R, nan);
}

// x = -x when s is 1, unchanged when s is 0 (modulo 2^384): complement under
// a mask, then add s along a carry chain.
inline void cond_negate(u64 x[WIDE], u64 s) {
  u64 m = mask64(s);
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  u64 x0 = x[0] ^ m, x1 = x[1] ^ m, x2 = x[2] ^ m, x3 = x[3] ^ m, x4 = x[4] ^ m, x5 = x[5] ^ m;
  __asm__(
      "addq %[s], %[x0]\n\t"
      "adcq $0, %[x1]\n\t"
      "adcq $0, %[x2]\n\t"
      "adcq $0, %[x3]\n\t"
      "adcq $0, %[x4]\n\t"
      "adcq $0, %[x5]\n\t"
      : [x0] "+r"(x0), [x1] "+r"(x1), [x2] "+r"(x2), [x3] "+r"(x3), [x4] "+r"(x4), [x5] "+r"(x5)
      : [s] "r"(s)
      : "cc");
  x[0] = x0, x[1] = x1, x[2] = x2, x[3] = x3, x[4] = x4, x[5] = x5;
#else
  u64 c = s;
  for (int i = 0; i < WIDE; i++) {
    u64 t = (x[i] ^ m) + c;  // carries iff t < c, as c <= 1
    c = less64(t, c);
    x[i] = t;
  }
#endif
}

// Whether the product of magnitudes A B, whose low-triangle sum (mul_low)
// is P[0..7), lies outside the range of a 384-bit result with sign neg (1 for
// negative). |A B| >= 2^384 iff a word product A[i] B[j] with i + j >= 6 is
// nonzero (any such product is at least 2^384 on its own; it is, iff A has a
// nonzero word i and B one at 6 - i or above) or the low triangle's sum
// reaches word 6; below that, bit 383 may be set only for exactly 2^383 with
// a negative sign.
inline u64 product_out_of_range(const u64 P[WIDE + 1], const u64 A[WIDE], const u64 B[WIDE], u64 neg) {
  const u64 b5 = B[5], b4 = b5 | B[4], b3 = b4 | B[3], b2 = b3 | B[2], b1 = b2 | B[1];
  u64 high = (nonzero64(A[1]) & nonzero64(b5)) | (nonzero64(A[2]) & nonzero64(b4)) |
             (nonzero64(A[3]) & nonzero64(b3)) | (nonzero64(A[4]) & nonzero64(b2)) |
             (nonzero64(A[5]) & nonzero64(b1)) | nonzero64(P[WIDE]);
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

// Processors with AVX2, BMI2 and ADX get the routines of bigint_x86.cpp
// and the fast multiplication below, chosen at start-up; every other processor, and every build with
// VARNEL_BIGINT_PORTABLE, runs the generic code. fast_path says which runs.
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
#define VARNEL_BIGINT_FAST_PATH 1
extern bool fast_path;
bool fast_path_supported();
// d = a + b, d = a - b, with the range check and NaN rules of bigint_add
// and bigint_sub.
void add_fast(u32* d, const u32* a, const u32* b);
void sub_fast(u32* d, const u32* a, const u32* b);
// bigint_lt, bigint_le and bigint_eq.
u32 lt_fast(const u32* a, const u32* b);
u32 le_fast(const u32* a, const u32* b);
u32 eq_fast(const u32* a, const u32* b);
// bigint_mul.
void mul_fast(u32* d, const u32* a, const u32* b);
// As unpack and pack (pack_fast reads all of w before it writes d).
void unpack_fast(const u32* a, u64 w[WIDE]);
void pack_fast(u32* d, const u64 w[WIDE], u32 nan);
#endif
#if defined(VARNEL_BIGINT_FAST_PATH)
// bigwide_mul for processors with BMI2 and ADX (fast_path), in two blocks of
// assembly that keep every word in registers or in the scratch array S.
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
inline void mul_wide_fast(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 S[22];
  {
    u64 r0, r1, r2, r3, r4, r5, rdx;
#define VARNEL_MAGNITUDE(src, dst, sign)                                  \
  "movq 40(%[" #src "]), %%rdx\n\t"                                      \
  "sarq $63, %%rdx\n\t"                                                   \
  "movq %%rdx, " #sign "(%[s])\n\t"                                      \
  "movq 0(%[" #src "]), %[r0]\n\tmovq 8(%[" #src "]), %[r1]\n\t"        \
  "movq 16(%[" #src "]), %[r2]\n\tmovq 24(%[" #src "]), %[r3]\n\t"      \
  "movq 32(%[" #src "]), %[r4]\n\tmovq 40(%[" #src "]), %[r5]\n\t"      \
  "xorq %%rdx, %[r0]\n\txorq %%rdx, %[r1]\n\txorq %%rdx, %[r2]\n\t"      \
  "xorq %%rdx, %[r3]\n\txorq %%rdx, %[r4]\n\txorq %%rdx, %[r5]\n\t"      \
  "subq %%rdx, %[r0]\n\tsbbq %%rdx, %[r1]\n\tsbbq %%rdx, %[r2]\n\t"      \
  "sbbq %%rdx, %[r3]\n\tsbbq %%rdx, %[r4]\n\tsbbq %%rdx, %[r5]\n\t"      \
  "movq %[r0], " #dst "+0(%[s])\n\tmovq %[r1], " #dst "+8(%[s])\n\t"     \
  "movq %[r2], " #dst "+16(%[s])\n\tmovq %[r3], " #dst "+24(%[s])\n\t"   \
  "movq %[r4], " #dst "+32(%[s])\n\tmovq %[r5], " #dst "+40(%[s])\n\t"
    // rdx is the OR of |b|'s top words so far, r3 the OR of the products.
#define VARNEL_HIGH(i, j)                \
  "orq 48+" #j "*8(%[s]), %%rdx\n\t"    \
  "mulxq " #i "*8(%[s]), %[r0], %[r1]\n\t" \
  "orq %[r0], %[r3]\n\t"                 \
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
#define VARNEL_ROW_PRODUCT(j, w, w1)                \
  "mulxq 48+" #j "*8(%[s]), %[lo], %[hi]\n\t"       \
  "adcxq %[lo], %[" #w "]\n\t"                      \
  "adoxq %[hi], %[" #w1 "]\n\t"
  // Row start: both flags cleared, |a|[i] in rdx. Row end: the carry
  // chain's last carry into word 6 (the overflow chain's, beyond word 6, is
  // dropped: the sum is taken modulo 2^448).
#define VARNEL_ROW_START(i)     \
  "xorl %k[lo], %k[lo]\n\t"     \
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
      "adcq $0, %[p6]\n\t"
      VARNEL_ROW_START(1)
      VARNEL_ROW_PRODUCT(0, p1, p2) VARNEL_ROW_PRODUCT(1, p2, p3) VARNEL_ROW_PRODUCT(2, p3, p4)
      VARNEL_ROW_PRODUCT(3, p4, p5) VARNEL_ROW_PRODUCT(4, p5, p6)
      VARNEL_ROW_END
      VARNEL_ROW_START(2)
      VARNEL_ROW_PRODUCT(0, p2, p3) VARNEL_ROW_PRODUCT(1, p3, p4) VARNEL_ROW_PRODUCT(2, p4, p5)
      VARNEL_ROW_PRODUCT(3, p5, p6)
      VARNEL_ROW_END
      VARNEL_ROW_START(3)
      VARNEL_ROW_PRODUCT(0, p3, p4) VARNEL_ROW_PRODUCT(1, p4, p5) VARNEL_ROW_PRODUCT(2, p5, p6)
      VARNEL_ROW_END
      VARNEL_ROW_START(4)
      VARNEL_ROW_PRODUCT(0, p4, p5) VARNEL_ROW_PRODUCT(1, p5, p6)
      VARNEL_ROW_END
      VARNEL_ROW_START(5)
      VARNEL_ROW_PRODUCT(0, p5, p6)
      VARNEL_ROW_END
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
      : [p0] "=&r"(p0), [p1] "=&r"(p1), [p2] "=&r"(p2), [p3] "=&r"(p3), [p4] "=&r"(p4), [p5] "=&r"(p5),
        [p6] "=&r"(p6), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(rdx), "=m"(*d)
      : [s] "r"(S), [d] "r"(d), "m"(S)
      : "cc");
#undef VARNEL_ROW_PRODUCT
#undef VARNEL_ROW_START
#undef VARNEL_ROW_END
}
#endif

// The product of the wide views a and b, as a magnitude and a sign: leaves
// |a b| mod 2^384 in S[12..18) (S is scratch otherwise), sets neg to 1 if
// a b < 0 (else 0) and returns 1 if a b lies outside the 384-bit range, else
// 0. The generic code behind bigint_mul and bigwide_mul.
inline u64 signed_product(u64 S[19], const u64 a[WIDE], const u64 b[WIDE], u64& neg) {
  u64* A = S;
  u64* B = S + WIDE;
  u64* P = S + 2 * WIDE;
  for (int i = 0; i < WIDE; i++) A[i] = a[i], B[i] = b[i];
  const u64 sa = A[WIDE - 1] >> 63, sb = B[WIDE - 1] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
  mul_low(P, A, B);
  neg = sa ^ sb;
  return product_out_of_range(P, A, B, neg);
}

// d[0..6) = (-x when s is 1, else x) masked by keep.
inline void store_negated(u64 d[WIDE], const u64 x[WIDE], u64 s, u64 keep) {
  u64 t[WIDE];
  for (int i = 0; i < WIDE; i++) t[i] = x[i];
  cond_negate(t, s);
  for (int i = 0; i < WIDE; i++) d[i] = opaque(t[i] & keep);
}

// Buffer view -> wide view: unpack, or unpack_fast on the fast path.
inline void load_wide(const u32* a, u64 w[WIDE]) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return unpack_fast(a, w);  // a property of the processor, not of the operands
#endif
  unpack(a, w);
}

// Wide view -> buffer: pack, or pack_fast on the fast path.
inline void store_wide(u32* d, const u64 w[WIDE], u32 nan) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return pack_fast(d, w, nan);
#endif
  pack(d, w, nan);
}

// 1 if either wide-form operand is NaN.
inline u64 any_nan(const BigWide* a, const BigWide* b) { return nonzero64(a->nan | b->nan); }

// d = w as a wide-form result, NaN (zero value words) when nan is 1. Word by
// word through general registers: the words were just stored one by one,
// and a vector load of two of them would wait for both stores.
inline void store_result(BigWide* d, const u64 w[WIDE], u64 nan) {
  const u64 keep = ~mask64(nan);
  for (int i = 0; i < WIDE; i++) d->w[i] = opaque(w[i] & keep);
  d->nan = nan;
}

// Turns the fast routines on (when the processor has them) or off, and says
// whether they are on; for tests and benchmarks, which run both. Always
// false where the fast routines are not compiled in.
bool use_fast_path(bool on);

// floor((2^192 - 1) / (d1 2^64 + d0)) - 2^64 for d1 >= 2^63: the reciprocal
// that div_3by2 needs.
u64 reciprocal_3by2(u64 d1, u64 d0);

// floor((u2 2^128 + u1 2^64 + u0) / (d1 2^64 + d0)) for (u2, u1) < (d1, d0),
// d1 >= 2^63 and v = reciprocal_3by2(d1, d0), with the remainder in
// (rem1, rem0): Moller and Granlund's division by an invariant two-word
// divisor, its adjustments made with masks.
inline u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0) {
#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)
  // The same steps as the C++ below, with the carries kept in the flags and
  // the last adjustment made by cmov (whose timing does not depend on the
  // condition).
  u64 q0, q1, r1, r0, t, m, rax, rdx;
  __asm__(
      "movq %[v], %%rax\n\t"
      "mulq %[u2]\n\t"
      "addq %[u1], %%rax\n\t"
      "adcq %[u2], %%rdx\n\t"  // (q1, q0) = v u2 + (u2, u1)
      "movq %%rax, %[q0]\n\t"
      "movq %%rdx, %[q1]\n\t"
      "movq %%rdx, %[t]\n\t"
      "imulq %[d1], %[t]\n\t"
      "movq %[u1], %[r1]\n\t"
      "subq %[t], %[r1]\n\t"  // r1 = u1 - q1 d1
      "movq %[d0], %%rax\n\t"
      "mulq %[q1]\n\t"
      "movq %[u0], %[r0]\n\t"
      "subq %%rax, %[r0]\n\t"
      "sbbq %%rdx, %[r1]\n\t"  // (r1, r0) -= d0 q1
      "subq %[d0], %[r0]\n\t"
      "sbbq %[d1], %[r1]\n\t"  // (r1, r0) -= (d1, d0)
      "addq $1, %[q1]\n\t"
      "xorl %k[m], %k[m]\n\t"
      "cmpq %[q0], %[r1]\n\t"
      "sbbq $0, %[m]\n\t"
      "notq %[m]\n\t"  // m = all ones iff r1 >= q0
      "addq %[m], %[q1]\n\t"
      "movq %[d0], %[t]\n\t"
      "andq %[m], %[t]\n\t"
      "andq %[d1], %[m]\n\t"
      "addq %[t], %[r0]\n\t"
      "adcq %[m], %[r1]\n\t"  // (r1, r0) += (d1, d0) & m
      "movq %[r0], %%rax\n\t"
      "movq %[r1], %%rdx\n\t"
      "subq %[d0], %%rax\n\t"
      "sbbq %[d1], %%rdx\n\t"  // no borrow iff (r1, r0) >= (d1, d0)
      "cmovncq %%rax, %[r0]\n\t"
      "cmovncq %%rdx, %[r1]\n\t"
      "sbbq $-1, %[q1]\n\t"  // q1 += 1 - borrow
      : [q0] "=&r"(q0), [q1] "=&r"(q1), [r1] "=&r"(r1), [r0] "=&r"(r0), [t] "=&r"(t), [m] "=&r"(m),
        "=&a"(rax), "=&d"(rdx)
      : [u2] "rm"(u2), [u1] "rm"(u1), [u0] "rm"(u0), [d1] "m"(d1), [d0] "m"(d0), [v] "m"(v)
      : "cc");
  *rem1 = r1;
  *rem0 = r0;
  return q1;
#else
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
#endif
}

}  // namespace varnel::bigint_detail
