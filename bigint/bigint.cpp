// PLACEHOLDER: replaced by the constant-time implementation.
#include "bigint/bigint.h"

namespace varnel {
const std::uint32_t BIGINT_SIZE_IN_BYTES = 56;
const std::uint32_t BIGINT_NUM_BITS = 384;
std::uint32_t bigintTen[BIGINT_WORDS];
std::uint32_t bigintDigits[10][BIGINT_WORDS];
void bigint_init(std::uint32_t* d) { for (int i = 0; i < BIGINT_WORDS; i++) d[i] = 0; d[0] = 0x80000000u | 396u; }
void bigint_set_word(std::uint32_t* d, std::uint32_t w) { bigint_init(d); d[0] = 396; d[1] = w & 0x7fffffffu; d[2] = w >> 31; }
void bigint_read_from_bytes(std::uint32_t* d, const unsigned char*, std::uint32_t) { bigint_set_word(d, 0); }
void bigint_copy(std::uint32_t* d, const std::uint32_t* a) { for (int i = 0; i < BIGINT_WORDS; i++) d[i] = a[i]; }
void bigint_neg(std::uint32_t* d, const std::uint32_t*) { bigint_init(d); }
void bigint_add(std::uint32_t* d, const std::uint32_t*, const std::uint32_t*) { bigint_init(d); }
void bigint_sub(std::uint32_t* d, const std::uint32_t*, const std::uint32_t*) { bigint_init(d); }
void bigint_mul(std::uint32_t* d, const std::uint32_t*, const std::uint32_t*) { bigint_init(d); }
void bigint_quot(std::uint32_t* d, const std::uint32_t*, const std::uint32_t*) { bigint_init(d); }
void bigint_rem(std::uint32_t* d, const std::uint32_t*, const std::uint32_t*) { bigint_init(d); }
void bigint_quotrem(std::uint32_t* q, std::uint32_t* r, const std::uint32_t*, const std::uint32_t*) { bigint_init(q); bigint_init(r); }
std::uint32_t bigint_eq(const std::uint32_t*, const std::uint32_t*) { return 0; }
std::uint32_t bigint_lt(const std::uint32_t*, const std::uint32_t*) { return 0; }
std::uint32_t bigint_gt(const std::uint32_t*, const std::uint32_t*) { return 0; }
std::uint32_t bigint_le(const std::uint32_t*, const std::uint32_t*) { return 0; }
std::uint32_t bigint_ge(const std::uint32_t*, const std::uint32_t*) { return 0; }
std::uint32_t bigint_eq0(const std::uint32_t*) { return 0; }
std::uint32_t bigint_lt0(const std::uint32_t*) { return 0; }
std::uint32_t bigint_to_word(const std::uint32_t*) { return 0; }
std::uint32_t bigint_isnan(const std::uint32_t* a) { return a[0] >> 31; }
void bigintInitConstants() { bigint_set_word(bigintTen, 10); for (std::uint32_t i = 0; i < 10; i++) bigint_set_word(bigintDigits[i], i); }
std::string bigintToString(const std::uint32_t*) { return "NaN"; }
}  // namespace varnel
