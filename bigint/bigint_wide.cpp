// The wide form's conversions, equality, and the operations defined from
// others: gt and ge by swapping the operands of lt and le, and the quotient
// and remainder from the one division. The sum, difference, order and
// product themselves, and the division, belong to the implementation (see
// bigint_internal.h).
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

void bigwide_from_buffer(BigWide* d, const u32* a) {
  u64 w[WIDE];
  load_words(a, w);
  store_result(d, w, header_nan(a[0]));
}

void bigwide_to_buffer(u32* d, const BigWide* a) { store_words(d, a->w, static_cast<u32>(nonzero64(a->nan))); }

u32 bigwide_eq(const BigWide* a, const BigWide* b) {
  u64 diff = 0;
  for (int i = 0; i < WIDE; i++) diff |= a->w[i] ^ b->w[i];
  return static_cast<u32>((nonzero64(diff) | any_nan(a, b)) ^ 1);
}

u32 bigwide_gt(const BigWide* a, const BigWide* b) { return bigwide_lt(b, a); }

u32 bigwide_ge(const BigWide* a, const BigWide* b) { return bigwide_le(b, a); }

void bigwide_quot(BigWide* d, const BigWide* a, const BigWide* b) {
  BigWide r;
  divide_wide(d, &r, a, b);
}

void bigwide_rem(BigWide* d, const BigWide* a, const BigWide* b) {
  BigWide q;
  divide_wide(&q, d, a, b);
}

void bigwide_quotrem(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b) {
  divide_wide(q, r, a, b);
  if (q == r) *q = BigWide{{0, 0, 0, 0, 0, 0}, 1};  // compares addresses, not values
}

}  // namespace varnel
