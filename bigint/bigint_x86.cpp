// The routines for x86-64 processors with AVX2, BMI2 and ADX, chosen once at
// start-up from the processor's feature bits (which are public); the others
// run the generic code. Both give the same bits for every operand, and both
// are constant-time; the tests run each.
//
// Addition and subtraction work on the buffer as two overlapping vectors of
// eight words (words 0-7 and 6-13). The limb sums are formed all at once;
// each is below 2^32, so a limb either produces a carry by itself (bit 31
// set: "generate") or passes an incoming carry on (its low 31 bits all ones:
// "propagate") or absorbs it. With one bit per limb for each, a single
// 16-bit addition resolves the whole carry chain (the carries are those of
// G|P + G), and the carries go back into the lanes as a mask. No loop, no
// serial chain of 13 limbs.
//
// Comparison compares all limb pairs at once, as the generic code does, and
// lets the highest differing limb decide; the comparisons and equality
// include the NaN rules, so that the public functions only jump to them.
//
// Multiplication and division repack between the 31-bit limbs and the
// 64-bit words with vector shifts (unpack_fast, pack_fast); the product is
// the wide form's (mul_wide_fast, in bigint_internal.h, as assembly needs no
// target attribute: mulx with two carry chains, adcx and adox), and the
// division steps use mulx too (divide_steps_fast, in bigint_muldiv.cpp).
#include "bigint/bigint_internal.h"

#if defined(VARNEL_BIGINT_FAST_PATH)

#include <cpuid.h>
#include <immintrin.h>

namespace varnel::bigint_detail {

bool fast_path = false;

bool fast_path_supported() {
  __builtin_cpu_init();
  // ADX is read from CPUID leaf 7 (EBX bit 19) directly: not every compiler
  // names it for __builtin_cpu_supports. __builtin_cpu_supports("avx2") also
  // checks that the system saves the vector registers.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool adx = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 19)) != 0;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && adx;
}

bool use_fast_path(bool on) {
  fast_path = on && fast_path_supported();
  return fast_path;
}

namespace {

// Runs before ordinary static constructors, so that code running at static
// initialisation time sees the final choice (until then the generic code
// runs, which gives the same results).
__attribute__((constructor(101))) void choose_path() { fast_path = fast_path_supported(); }

#define VARNEL_AVX2 __attribute__((target("avx2,bmi2")))

VARNEL_AVX2 inline __m256i load_low(const u32* p) {  // words 0-7
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VARNEL_AVX2 inline __m256i load_high(const u32* p) {  // words 6-13
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 6));
}
// Sign bits of the eight lanes.
VARNEL_AVX2 inline u32 signs(__m256i v) {
  return static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}
// 14 word-indexed bits from the two vectors' lane bits (the shared words 6
// and 7 get the same bit from both).
inline u32 by_word(u32 low, u32 high) { return low | (high << 6); }

// d = a + b + c0 with b's limbs complemented when SUB (c0 = SUB).
template <bool SUB>
VARNEL_AVX2 inline void add_sub(u32* d, const u32* a, const u32* b) {
  const __m256i limb = _mm256_set1_epi32(static_cast<int>(LIMB_MASK));
  __m256i a0 = load_low(a), a1 = load_high(a), b0 = load_low(b), b1 = load_high(b);
  if (SUB) {
    b0 = _mm256_andnot_si256(b0, limb);
    b1 = _mm256_andnot_si256(b1, limb);
  }
  __m256i s0 = _mm256_add_epi32(a0, b0), s1 = _mm256_add_epi32(a1, b1);
  // Word 0 is the header: no limb. The incoming carry enters as a
  // generate at bit 0.
  u32 g = (by_word(signs(s0), signs(s1)) & 0x3ffeu) | (SUB ? 1u : 0u);
  u32 p = by_word(signs(_mm256_cmpeq_epi32(s0, limb)), signs(_mm256_cmpeq_epi32(s1, limb))) & 0x3ffeu;
  u32 x = g | p;
  u32 carries = (x + g) ^ x ^ g;  // bit i: the carry into word i
  const __m256i lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  __m256i c0 = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(carries)), lane_bit);
  __m256i c1 = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(carries >> 6)), lane_bit);
  c0 = _mm256_cmpeq_epi32(c0, lane_bit);  // all ones where a carry comes in
  c1 = _mm256_cmpeq_epi32(c1, lane_bit);
  __m256i r0 = _mm256_and_si256(_mm256_sub_epi32(s0, c0), limb);
  __m256i r1 = _mm256_and_si256(_mm256_sub_epi32(s1, c1), limb);
  // The top limb again in scalar code, for the range check.
  u32 top = (a[13] + (SUB ? (~b[13] & LIMB_MASK) : b[13]) + ((carries >> 13) & 1)) & LIMB_MASK;
  u32 nan = header_nan(a[0]) | header_nan(b[0]) | nonzero32(((top >> 11) + 1) & 0xffffeu);
  __m256i keep = _mm256_set1_epi32(static_cast<int>(~mask32(nan)));
  r1 = _mm256_and_si256(r1, keep);
  r0 = _mm256_and_si256(r0, keep);
  r0 = _mm256_blend_epi32(r0, _mm256_set1_epi32(static_cast<int>(HEADER_BITS | (nan << 31))), 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 6), r1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), r0);
}

}  // namespace

VARNEL_AVX2 void add_fast(u32* d, const u32* a, const u32* b) { add_sub<false>(d, a, b); }
VARNEL_AVX2 void sub_fast(u32* d, const u32* a, const u32* b) { add_sub<true>(d, a, b); }

namespace {

// As less_than in bigint.cpp: bit i of below / above says limb i of a is
// smaller / larger; the top limb is compared as a signed 31-bit number by
// flipping its bit 30, after which all limbs are non-negative 32-bit values.
VARNEL_AVX2 inline u32 less_core(const u32* a, const u32* b) {
  const __m256i flip = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0x40000000);
  __m256i a0 = load_low(a), a1 = _mm256_xor_si256(load_high(a), flip);
  __m256i b0 = load_low(b), b1 = _mm256_xor_si256(load_high(b), flip);
  u32 below = by_word(signs(_mm256_cmpgt_epi32(b0, a0)), signs(_mm256_cmpgt_epi32(b1, a1))) & 0x3ffeu;
  u32 above = by_word(signs(_mm256_cmpgt_epi32(a0, b0)), signs(_mm256_cmpgt_epi32(a1, b1))) & 0x3ffeu;
  return static_cast<u32>((static_cast<u64>(above) - below) >> 63);
}

// 1 if both headers say "384 bits, not NaN": exactly the word 396.
inline u32 both_valid(const u32* a, const u32* b) {
  return static_cast<u32>(equal64(a[0], HEADER_BITS) & equal64(b[0], HEADER_BITS));
}

}  // namespace

VARNEL_AVX2 u32 lt_fast(const u32* a, const u32* b) { return less_core(a, b) & both_valid(a, b); }

VARNEL_AVX2 u32 le_fast(const u32* a, const u32* b) { return (less_core(b, a) ^ 1) & both_valid(a, b); }

// All fourteen words equal, and the (common) header valid.
VARNEL_AVX2 u32 eq_fast(const u32* a, const u32* b) {
  __m256i x = _mm256_or_si256(_mm256_xor_si256(load_low(a), load_low(b)),
                              _mm256_xor_si256(load_high(a), load_high(b)));
  u32 same = signs(_mm256_cmpeq_epi32(x, _mm256_setzero_si256()));
  return static_cast<u32>(equal64(same, 0xffu) & equal64(a[0], HEADER_BITS));
}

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
  __m128i hi = _mm_or_si128(_mm_srlv_epi64(pair2, _mm_set_epi64x(10, 8)),
                            _mm_sllv_epi64(u2, _mm_set_epi64x(52, 54)));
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
  __m128i even2 = _mm_or_si128(_mm_sllv_epi64(cur2, _mm_set_epi64x(10, 8)),
                               _mm_srlv_epi64(prev2, _mm_set_epi64x(54, 56)));
  __m128i odd2 = _mm_sllv_epi64(cur2, _mm_set_epi64x(11, 9));
  __m128i hi = _mm_or_si128(_mm_and_si128(even2, _mm256_castsi256_si128(low_limb)),
                            _mm_and_si128(odd2, _mm256_castsi256_si128(high_limb)));
  u32 top = static_cast<u32>(static_cast<std::int64_t>(x[5]) >> 52) & LIMB_MASK;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 1), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 9), hi);
  d[13] = top;
  d[0] = HEADER_BITS | (nan << 31);
}

VARNEL_AVX2 void unpack_fast(const u32* a, u64 w[WIDE]) { unpack_vec(a, w); }
VARNEL_AVX2 void pack_fast(u32* d, const u64 w[WIDE], u32 nan) { pack_vec(d, w, nan); }

// bigint_mul: the wide product between the vector repackings.
VARNEL_AVX2 void mul_fast(u32* d, const u32* a, const u32* b) {
  BigWide A, B, R;
  unpack_vec(a, A.w);
  unpack_vec(b, B.w);
  A.nan = 0;
  B.nan = 0;
  mul_wide_fast(&R, &A, &B);
  pack_vec(d, R.w, header_nan(a[0]) | header_nan(b[0]) | static_cast<u32>(R.nan));
}

}  // namespace varnel::bigint_detail

bool varnel::bigint_assume_fast_routines() {
  bigint_detail::fast_path = true;
  return true;
}

#endif
