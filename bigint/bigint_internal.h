// Internal helpers of the 384-bit integer library and the interface of its
// processor-dependent part; shared by its source files and exposed to its
// unit tests. Nothing else includes this header.
//
// The library is common code over one implementation. The implementation
// holds everything whose best code depends on the processor: the wide-form
// sum, difference, comparison and product, the division, and the repacking
// between buffers and wide words. Exactly one implementation file is compiled
// into a build, and bigint/CMakeLists.txt alone chooses it:
// - bigint_x86.cpp on x86-64: carry chains and conditional moves in
//   assembly; it also chooses, once at start-up, between its own routines
//   and those of bigint_x86_adx.cpp for processors with BMI2, ADX, AVX2 and
//   LZCNT;
// - bigint_portable.cpp elsewhere, or with VARNEL_BIGINT_PORTABLE: plain
//   C++ with the carries formed by comparisons.
// Both implement the same contracts, bit for bit, and the tests run each.
//
// Everything is branch-free and index-free on data: truth values are 0/1
// words turned into all-ones/all-zero masks, and every mask that decides a
// selection passes through opaque() so that the optimiser cannot see that it
// is a boolean and rebuild the selection as a conditional jump.
//
// Two limb views of the same 384-bit two's-complement value are used:
// - the buffer view, 13 limbs of 31 bits (words 1-13 of a buffer); every
//   buffer this library writes has bit 31 of each limb clear and the top limb
//   sign-extended from bit 11 (value bit 383), and operands are read on that
//   understanding;
// - the wide view, 6 words of 64 bits, least significant first, which is
//   the value part of a BigWide.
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

// ---------------------------------------------------------------------------
// The implementation interface. The implementation in the build defines
// bigwide_add, bigwide_sub, bigwide_lt, bigwide_le and bigwide_mul of
// bigint.h, bigint_assume_fast_routines of bigint_checking.h, and the
// functions below.

// The signed division behind every quotient and remainder: q = a / b
// truncated toward zero, r = a - b q, with the NaN rules of bigwide_quotrem.
// Both operands are read in full before q or r is written, so either may be
// an operand; q and r must differ.
void divide_wide(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b);
// Buffer view -> wide view.
void load_words(const u32* a, u64 w[WIDE]);
// Wide view -> buffer: header 396 with the NaN flag from nan (0/1), zero
// limbs when nan is 1. Reads all of w before it writes d.
void store_words(u32* d, const u64 w[WIDE], u32 nan);
// Turns the routines for processors with BMI2, ADX, AVX2 and LZCNT on (when this
// processor has them) or off, and says whether they are on; for tests and
// benchmarks, which run both. Always false where they are not compiled in.
bool use_fast_path(bool on);
// floor((2^192 - 1) / (d1 2^64 + d0)) - 2^64 for d1 >= 2^63: the reciprocal
// that div_3by2 needs.
u64 reciprocal_3by2(u64 d1, u64 d0);
// floor((u2 2^128 + u1 2^64 + u0) / (d1 2^64 + d0)) for (u2, u1) < (d1, d0),
// d1 >= 2^63 and v = reciprocal_3by2(d1, d0), with the remainder in
// (rem1, rem0): the digit step of the division, exported for its tests.
u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0);

// ---------------------------------------------------------------------------
// Helpers for every implementation.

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

// The leading zero bits of a nonzero word, in six halving steps: each
// shifts by its width when the top bits that would leave are all zero. The
// same shifts and additions run for every word, with no instruction whose
// time depends on the operand's value on some processor (as bsr's does).
inline u64 clz_word_halving(u64 x) {
  u64 n = 0;
  for (int width = 32; width >= 1; width >>= 1) {
    const u64 k = mask64(nonzero64(x >> (64 - width)) ^ 1) & static_cast<u64>(width);
    n += k;
    x <<= k;
  }
  return n;
}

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

// Buffer view -> wide view, in plain C++.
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

// Wide view -> buffer, as store_words, in plain C++.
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

// x = -x when s is 1, unchanged when s is 0 (modulo 2^384), in plain C++:
// complement under a mask, then add s along a carry chain.
inline void cond_negate(u64 x[WIDE], u64 s) {
  const u64 m = mask64(s);
  u64 c = s;
  for (int i = 0; i < WIDE; i++) {
    u64 t = (x[i] ^ m) + c;  // carries iff t < c, as c <= 1
    c = less64(t, c);
    x[i] = t;
  }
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

}  // namespace varnel::bigint_detail
