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

namespace varnel::bigint_detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

inline constexpr u32 LIMB_MASK = 0x7fffffffu;
inline constexpr u32 HEADER_BITS = 396;  // encoded bit length of a 384-bit buffer
inline constexpr u32 NAN_FLAG = 0x80000000u;
inline constexpr int LIMBS = 13;
inline constexpr int WIDE = 6;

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

// Processors with AVX2 and BMI2 get the routines of bigint_x86.cpp,
// chosen at start-up; every other processor, and every build with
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
// As mul_low: P[0..7) = the sum of A[i] B[j] over i + j <= 5, placed at word
// i + j, modulo 2^448; for processors with BMI2 (fast_path). Column by
// column: the products of column k are summed into a three-word
// accumulator, whose low word is P[k] and whose upper words start column
// k + 1. mulx leaves the flags alone and takes any registers, so each
// product costs a load, a multiply and one add-with-carry chain.
inline void mul_low_fast(u64 P[WIDE + 1], const u64 A[WIDE], const u64 B[WIDE]) {
  u64 r0, r1, r2, lo, hi, rdx;
#define VARNEL_MAC(i, j, c0, c1, c2)        \
  "movq " #i "*8(%[a]), %%rdx\n\t"          \
  "mulxq " #j "*8(%[b]), %[lo], %[hi]\n\t"  \
  "addq %[lo], %[" #c0 "]\n\t"              \
  "adcq %[hi], %[" #c1 "]\n\t"              \
  "adcq $0, %[" #c2 "]\n\t"
#define VARNEL_COLUMN_END(k, c0)            \
  "movq %[" #c0 "], " #k "*8(%[p])\n\t"     \
  "xorl %k[" #c0 "], %k[" #c0 "]\n\t"
  __asm__(
      "xorl %k[r0], %k[r0]\n\t"
      "xorl %k[r1], %k[r1]\n\t"
      "xorl %k[r2], %k[r2]\n\t"
      VARNEL_MAC(0, 0, r0, r1, r2)
      VARNEL_COLUMN_END(0, r0)
      VARNEL_MAC(0, 1, r1, r2, r0) VARNEL_MAC(1, 0, r1, r2, r0)
      VARNEL_COLUMN_END(1, r1)
      VARNEL_MAC(0, 2, r2, r0, r1) VARNEL_MAC(1, 1, r2, r0, r1) VARNEL_MAC(2, 0, r2, r0, r1)
      VARNEL_COLUMN_END(2, r2)
      VARNEL_MAC(0, 3, r0, r1, r2) VARNEL_MAC(1, 2, r0, r1, r2) VARNEL_MAC(2, 1, r0, r1, r2)
      VARNEL_MAC(3, 0, r0, r1, r2)
      VARNEL_COLUMN_END(3, r0)
      VARNEL_MAC(0, 4, r1, r2, r0) VARNEL_MAC(1, 3, r1, r2, r0) VARNEL_MAC(2, 2, r1, r2, r0)
      VARNEL_MAC(3, 1, r1, r2, r0) VARNEL_MAC(4, 0, r1, r2, r0)
      VARNEL_COLUMN_END(4, r1)
      VARNEL_MAC(0, 5, r2, r0, r1) VARNEL_MAC(1, 4, r2, r0, r1) VARNEL_MAC(2, 3, r2, r0, r1)
      VARNEL_MAC(3, 2, r2, r0, r1) VARNEL_MAC(4, 1, r2, r0, r1) VARNEL_MAC(5, 0, r2, r0, r1)
      "movq %[r2], 5*8(%[p])\n\t"
      "movq %[r0], 6*8(%[p])\n\t"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(rdx),
        "=m"(*reinterpret_cast<u64(*)[WIDE + 1]>(P))
      : [a] "r"(A), [b] "r"(B), [p] "r"(P), "m"(*reinterpret_cast<const u64(*)[WIDE]>(A)),
        "m"(*reinterpret_cast<const u64(*)[WIDE]>(B))
      : "cc");
#undef VARNEL_MAC
#undef VARNEL_COLUMN_END
}
#endif

// R = the low 384 bits of a b, for the wide views a and b; returns 1 if the
// product lies outside the 384-bit range, else 0. The product is formed from
// the magnitudes (signs off and back on by masked negation), by mul_low_fast
// when FAST (processors with BMI2 only), else by mul_low.
template <bool FAST>
inline u64 signed_product(u64 R[WIDE], const u64 a[WIDE], const u64 b[WIDE]) {
  u64 A[WIDE], B[WIDE], P[WIDE + 1];
  for (int i = 0; i < WIDE; i++) A[i] = a[i], B[i] = b[i];
  const u64 sa = A[WIDE - 1] >> 63, sb = B[WIDE - 1] >> 63;
  cond_negate(A, sa);
  cond_negate(B, sb);
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (FAST) {
    mul_low_fast(P, A, B);
  } else {
    mul_low(P, A, B);
  }
#else
  mul_low(P, A, B);
#endif
  const u64 neg = sa ^ sb;
  const u64 bad = product_out_of_range(P, A, B, neg);
  cond_negate(P, neg);
  // Word by word through general registers: a vector copy would load two
  // words at once that were stored one by one, which stalls.
  for (int i = 0; i < WIDE; i++) R[i] = opaque(P[i]);
  return bad;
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
