// Buffer glue, addition, subtraction, negation, comparisons and conversions.
//
// These operations work directly on the 13 limbs of 31 bits: each limb sum
// leaves its carry in bit 31, so a carry chain is add, mask, shift, with no
// flags and no branches. The limbs hold a 403-bit two's-complement number
// (the 384-bit value sign-extended), so a sum or difference of two in-range
// operands never wraps, and it is in range exactly when bits 383..402 are all
// equal. Order comparisons need no chain at all: each limb pair is compared
// on its own and the highest differing limb decides. NaN operands are folded
// in as a 0/1 flag that only masks the result; the header's size field is
// checked the same way (a buffer not made for 384 bits counts as NaN). A NaN
// result always has zero limbs. Every function reads its operands before it
// writes its destination, so a destination may be an operand, and which
// words it reads never depends on their values.
//
// Constant time is checked, not assumed: tests/bigint runs every operation
// under valgrind with undefined operands at -O0 and -O3 and searches the
// objects for division instructions. (Truth values are formed arithmetically
// or passed through opaque(): a bare bool that meets a later shift or select
// can come out of GCC as a jump, as it does at -O0.)
#include "bigint/bigint.h"

#include "bigint/bigint_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

using namespace bigint_detail;

const std::uint32_t BIGINT_SIZE_IN_BYTES = 56;
const std::uint32_t BIGINT_NUM_BITS = 384;

void bigint_init(u32* d) {
  d[0] = NAN_FLAG | HEADER_BITS;
  for (int i = 1; i < BIGINT_WORDS; i++) d[i] = 0;
}

void bigint_set_word(u32* d, u32 w) {
  d[0] = HEADER_BITS;
  d[1] = w & LIMB_MASK;
  d[2] = w >> 31;
  for (int i = 3; i < BIGINT_WORDS; i++) d[i] = 0;
}

void bigint_read_from_bytes(u32* d, const unsigned char* src, u32 len) {
  // The length is public; only the byte values are treated as secret.
  u64 w[WIDE] = {0, 0, 0, 0, 0, 0};
  u32 beyond = 0;  // OR of the bytes above bit 383
  for (u32 p = 0; p < len; p++) {
    u32 byte = src[len - 1 - p];
    if (p < 8 * WIDE) {
      w[p >> 3] |= static_cast<u64>(byte) << (8 * (p & 7));
    } else {
      beyond |= byte;
    }
  }
  u32 nan = nonzero32(beyond) | static_cast<u32>(w[5] >> 63);
  pack(d, w, nan);
}

void bigint_copy(u32* d, const u32* a) {
  for (int i = 0; i < BIGINT_WORDS; i++) d[i] = a[i];
}

namespace {

// R = A + B + c0 over the 31-bit limbs, with B's limbs complemented when
// flip is all ones (so c0 = 1, flip = ~0 gives A - B).
inline void add31(u32 R[LIMBS], const u32 A[LIMBS], const u32 B[LIMBS], u32 flip, u32 c0) {
  u32 c = c0;
  for (int i = 0; i < LIMBS; i++) {
    u32 t = A[i] + ((B[i] ^ flip) & LIMB_MASK) + c;
    R[i] = t & LIMB_MASK;
    c = t >> 31;
  }
}

// 1 if a < b as numbers (ignoring NaN), for buffers a and b. Limb by limb,
// independently: bit i of `below` / `above` says limb i of a is smaller /
// larger (the top limb compared as signed); the highest limb that differs
// decides, so a < b iff below > above as binary numbers. There is no carry
// chain, and on x86-64 the twelve low limbs are compared four at a time
// (they are below 2^31, so a signed 32-bit comparison orders them).
inline u32 less_than(const u32* a, const u32* b) {
  u32 below = 0, above = 0;
#if defined(__SSE2__) && !defined(VARNEL_BIGINT_PORTABLE)
  for (int k = 0; k < 3; k++) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 1 + 4 * k));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 1 + 4 * k));
    below |= static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(vb, va)))) << (4 * k);
    above |= static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(va, vb)))) << (4 * k);
  }
#else
  // Limbs are below 2^31: the sign of their 32-bit difference orders them.
  for (int i = 0; i < LIMBS - 1; i++) {
    below |= ((a[i + 1] - b[i + 1]) >> 31) << i;
    above |= ((b[i + 1] - a[i + 1]) >> 31) << i;
  }
#endif
  // The top limbs as signed 31-bit numbers; their difference fits 32 bits.
  u32 ta = static_cast<u32>(static_cast<std::int32_t>(a[13] << 1) >> 1);
  u32 tb = static_cast<u32>(static_cast<std::int32_t>(b[13] << 1) >> 1);
  below |= ((ta - tb) >> 31) << 12;
  above |= ((tb - ta) >> 31) << 12;
  // below > above: the borrow of above - below.
  return static_cast<u32>((static_cast<u64>(above) - below) >> 63);
}

inline u32 any_nan(const u32* a, const u32* b) { return header_nan(a[0]) | header_nan(b[0]); }

}  // namespace

void bigint_neg(u32* d, const u32* a) {
  const u32 Z[LIMBS] = {0};
  u32 R[LIMBS];
  add31(R, Z, a + 1, ~0u, 1);
  store31(d, R, header_nan(a[0]) | out_of_range31(R));
}

#if !defined(VARNEL_BIGINT_FAST_PATH)
bool bigint_detail::use_fast_path(bool) { return false; }
bool bigint_assume_fast_routines() { return false; }
#endif

// The fast_path tests below branch on a property of the processor, never
// on an operand.
void bigint_add(u32* d, const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return add_fast(d, a, b);
#endif
  u32 R[LIMBS];
  u32 nan = any_nan(a, b);
  add31(R, a + 1, b + 1, 0, 0);
  store31(d, R, nan | out_of_range31(R));
}

void bigint_sub(u32* d, const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return sub_fast(d, a, b);
#endif
  u32 R[LIMBS];
  u32 nan = any_nan(a, b);
  add31(R, a + 1, b + 1, ~0u, 1);
  store31(d, R, nan | out_of_range31(R));
}

u32 bigint_eq(const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return eq_fast(a, b);
#endif
  const u32 *A = a + 1, *B = b + 1;
  u32 diff = 0;
  for (int i = 0; i < LIMBS; i++) diff |= A[i] ^ B[i];
  return (nonzero32(diff) | any_nan(a, b)) ^ 1;
}

u32 bigint_lt(const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return lt_fast(a, b);
#endif
  return less_than(a, b) & (any_nan(a, b) ^ 1);
}

u32 bigint_gt(const u32* a, const u32* b) { return bigint_lt(b, a); }

u32 bigint_le(const u32* a, const u32* b) {
#if defined(VARNEL_BIGINT_FAST_PATH)
  if (fast_path) return le_fast(a, b);
#endif
  return (less_than(b, a) | any_nan(a, b)) ^ 1;
}

u32 bigint_ge(const u32* a, const u32* b) { return bigint_le(b, a); }

u32 bigint_eq0(const u32* a) {
  const u32* A = a + 1;
  u32 any = 0;
  for (int i = 0; i < LIMBS; i++) any |= A[i];
  return (nonzero32(any) | header_nan(a[0])) ^ 1;
}

u32 bigint_lt0(const u32* a) {
  const u32* A = a + 1;
  return (A[12] >> 30) & (header_nan(a[0]) ^ 1);
}

u32 bigint_to_word(const u32* a) {
  const u32* A = a + 1;
  u32 high = A[1] >> 1;  // value bits 32..61
  for (int i = 2; i < LIMBS; i++) high |= A[i];
  u32 ok = (nonzero32(high) | header_nan(a[0])) ^ 1;
  return (A[0] | (A[1] << 31)) & mask32(ok);
}

u32 bigint_isnan(const u32* a) { return a[0] >> 31; }

}  // namespace varnel
