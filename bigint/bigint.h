// Constant-time signed 384-bit integers with a NaN state.
//
// Values have two forms. The wide form, BigWide, is the working form: the
// evaluator keeps every integer in it, and all of the arithmetic is defined
// on it. The buffer form is the form at the edges: a literal's value is
// stored in it, the secret is read into it from bytes, and a result is
// printed from it (bigint_text.h). The buffer form therefore offers only
// what those edges need: making, copying and inspecting a buffer, and the
// conversions to and from the wide form. Code that needs arithmetic on
// buffers converts to the wide form.
//
// Range: -2^383 .. 2^383-1. NaN stands for every result that is out of range
// or undefined (division by zero), propagates through arithmetic, and
// compares false with everything, itself included.
//
// Every operation runs the same instruction sequence, touches the same
// addresses and uses no division instruction whatever the operand values, so
// the time it takes reveals nothing of them. No function allocates, fails or
// throws. Destinations come first and may alias operands (except that
// bigwide_quotrem needs two different destinations).
#pragma once

#include <cstdint>

namespace varnel {

// The buffer: 14 little-endian-ordered 32-bit words, 56 bytes. Word 0 is the
// header (bit 31 the NaN flag, bits 0-30 the encoded bit length 396 = 384
// value bits + one per full 31-bit limb); words 1-13 are limbs of 31 value
// bits each, least significant first, bit 31 always 0. The value is the
// 384-bit two's-complement number held in the limbs; bit 30 of word 13 is
// the sign. A buffer whose header does not say 384 bits counts as NaN, and
// every NaN buffer this library writes has zero limbs.
inline constexpr int BIGINT_WORDS = 14;
extern const std::uint32_t BIGINT_SIZE_IN_BYTES;  // 56
extern const std::uint32_t BIGINT_NUM_BITS;       // 384

// d becomes a 384-bit integer in the NaN state.
void bigint_init(std::uint32_t* d);
void bigint_set_word(std::uint32_t* d, std::uint32_t w);
// d = the unsigned big-endian number in src[0..len); NaN if it is >= 2^383.
// len is public; only the byte values are treated as secret.
void bigint_read_from_bytes(std::uint32_t* d, const unsigned char* src, std::uint32_t len);
// d = the unsigned big-endian number in src[0..len), for 0 <= len <= cap <=
// 47 (so it is never NaN); src[len..cap) is read and ignored, and a len
// past cap (below 2^31) reads as cap. Unlike
// bigint_read_from_bytes, len is treated as secret as well as the bytes: all
// cap bytes are read whatever len is, and every one passes through the same
// shift and mask. cap is public.
void bigint_read_from_bytes_secret_length(std::uint32_t* d, const unsigned char* src, std::uint32_t cap,
                                          std::uint32_t len);
void bigint_copy(std::uint32_t* d, const std::uint32_t* a);
// Bit 31 of the header word: 1 for a buffer written as NaN.
std::uint32_t bigint_isnan(const std::uint32_t* a);

// The wide form: the 384-bit two's-complement number as six 64-bit words,
// least significant first, and a NaN word, 1 for NaN and 0 otherwise (any
// nonzero NaN word is read as NaN). Every BigWide these functions write has
// zero value words when it is NaN, so all NaNs have the same bytes. Its
// operations need no repacking of 31-bit limbs: a sum is one carry chain, a
// product goes straight to the multiplier.
inline constexpr int BIGWIDE_WORDS = 6;
struct BigWide {
  std::uint64_t w[BIGWIDE_WORDS];
  std::uint64_t nan;
};
void bigwide_from_buffer(BigWide* d, const std::uint32_t* a);
void bigwide_to_buffer(std::uint32_t* d, const BigWide* a);
void bigwide_add(BigWide* d, const BigWide* a, const BigWide* b);
void bigwide_sub(BigWide* d, const BigWide* a, const BigWide* b);
void bigwide_mul(BigWide* d, const BigWide* a, const BigWide* b);
// Quotient truncated toward zero; remainder with the sign of a.
void bigwide_quot(BigWide* d, const BigWide* a, const BigWide* b);
void bigwide_rem(BigWide* d, const BigWide* a, const BigWide* b);
void bigwide_quotrem(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b);
// Truth results are 1 or 0; any NaN operand gives 0.
std::uint32_t bigwide_eq(const BigWide* a, const BigWide* b);
std::uint32_t bigwide_lt(const BigWide* a, const BigWide* b);
std::uint32_t bigwide_le(const BigWide* a, const BigWide* b);
std::uint32_t bigwide_gt(const BigWide* a, const BigWide* b);
std::uint32_t bigwide_ge(const BigWide* a, const BigWide* b);

}  // namespace varnel
