// Internal helpers of the 384-bit integer library, shared by its source files
// and exposed to its unit tests; nothing else includes this header.
//
// Everything here is branch-free and index-free on data: truth values are 0/1
// words turned into all-ones/all-zero masks, and every mask that decides a
// selection passes through opaque() so that the optimiser cannot see that it
// is a boolean and rebuild the selection as a conditional jump.
//
// Two limb views of the same 384-bit two's-complement value are used:
// - the buffer view, 13 limbs of 31 bits (words 1-13 of a buffer), read in a
//   canonical way: bit 31 of every limb ignored, and the value taken from the
//   low 384 bits (bit 11 of the top limb is the sign);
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

// 1 if a < b (unsigned), else 0: the borrow of a - b.
inline u64 less64(u64 a, u64 b) { return static_cast<u64>(a < b); }

// 1 if the header word marks NaN or a size other than 384 bits.
inline u32 header_nan(u32 h) { return (h >> 31) | nonzero32((h & LIMB_MASK) ^ HEADER_BITS); }

// Canonical 31-bit limbs of a buffer: L[0..12] from words 1..13, the top limb
// sign-extended from bit 11 (value bit 383).
inline void load31(const u32* a, u32 L[LIMBS]) {
  for (int i = 0; i < LIMBS; i++) L[i] = a[i + 1] & LIMB_MASK;
  L[12] = static_cast<u32>(static_cast<std::int32_t>(L[12] << 20) >> 20) & LIMB_MASK;
}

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
  for (int i = 0; i < LIMBS; i++) L[i] = a[i + 1] & LIMB_MASK;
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
// a mask, then add s. A word sum t = y + c with c <= 1 carries iff t < c.
inline void cond_negate(u64 x[WIDE], u64 s) {
  u64 m = mask64(s);
  u64 c = s;
  for (int i = 0; i < WIDE; i++) {
    u64 t = (x[i] ^ m) + c;
    c = less64(t, c);
    x[i] = t;
  }
}

// floor((2^128 - 1) / d) - 2^64 for d >= 2^63, without a division instruction.
u64 reciprocal(u64 d);

}  // namespace varnel::bigint_detail
