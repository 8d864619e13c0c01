// The buffer form: making, copying and inspecting buffers, and the sum and
// product with which the literal reader accumulates digits.
//
// The sum works directly on the 13 limbs of 31 bits: each limb sum leaves
// its carry in bit 31, so the carry chain is add, mask, shift, with no flags
// and no branches. The limbs hold a 403-bit two's-complement number (the
// 384-bit value sign-extended), so a sum of two in-range operands never
// wraps, and it is in range exactly when bits 383..402 are all equal. The
// product is the wide form's, between conversions. NaN operands are folded
// in as a 0/1 flag that only masks the result; the header's size field is
// checked the same way. Every function reads its operands before it writes
// its destination, so a destination may be an operand, and which words it
// reads never depends on their values.
//
// Constant time is checked, not assumed: tests/bigint runs every operation
// under valgrind with undefined operands at -O0 and -O3 and searches the
// objects for division instructions.
#include "bigint/bigint.h"

#include "bigint/bigint_internal.h"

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
  u64 w[WIDE] = {0, 0, 0, 0, 0, 0};
  u32 beyond = 0;  // OR of the bytes above bit 383
  for (u32 p = 0; p < len; p++) {
    u32 byte = src[len - 1 - p];
    if (p < 8 * WIDE) {  // p is a position, not a value
      w[p >> 3] |= static_cast<u64>(byte) << (8 * (p & 7));
    } else {
      beyond |= byte;
    }
  }
  u32 nan = nonzero32(beyond) | static_cast<u32>(w[5] >> 63);
  pack(d, w, nan);
}

// The number is shifted in a byte at a time: a byte at a position below len
// shifts the words left by 8 and enters at the bottom, one at or past len
// leaves them as they were. Which of the two happens is a mask, so every
// position costs the same.
void bigint_read_from_bytes_secret_length(u32* d, const unsigned char* src, u32 cap, u32 len) {
  u64 w[WIDE] = {0, 0, 0, 0, 0, 0};
  for (u32 i = 0; i < cap; i++) {
    // i - len wraps to a number with bit 31 set exactly when i < len (both
    // are below 2^31).
    const u64 take = 0 - static_cast<u64>((i - len) >> 31);
    u64 in = src[i];
    for (int k = 0; k < WIDE; k++) {
      const u64 shifted = (w[k] << 8) | in;
      in = w[k] >> 56;
      w[k] = (shifted & take) | (w[k] & ~take);
    }
  }
  pack(d, w, 0);
}

void bigint_copy(u32* d, const u32* a) {
  for (int i = 0; i < BIGINT_WORDS; i++) d[i] = a[i];
}

u32 bigint_isnan(const u32* a) { return a[0] >> 31; }

}  // namespace varnel
