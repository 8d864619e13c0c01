// The wide form's conversions, sums, differences and comparisons.
//
// The value is six 64-bit words of two's complement, so a sum or difference
// is one carry chain, and it is in range exactly when the chain does not
// overflow as a signed 384-bit operation: the operands' signs agree and the
// result's differs (for a difference, the second operand's sign flipped). A
// signed comparison is the borrow chain of the difference with the sign
// words read as signed: a < b iff the 385-bit difference a - b is negative,
// and a <= b iff b - a is not.
// On x86-64 the chains are the processor's add-with-carry instructions and
// the overflow and less-than flags they leave (read through flag outputs, no
// branch); other processors run the same steps in C++ with the carries formed
// by comparisons. NaN operands only mask the result, as everywhere in this
// library. Multiplication and division of the wide form are in
// bigint_muldiv.cpp, next to the buffer versions they share their core with.
#include "bigint/bigint.h"
#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

namespace {

#if defined(__x86_64__) && !defined(VARNEL_BIGINT_PORTABLE)

// r = a + b (SUB false) or a - b (SUB true) modulo 2^384; returns 1 if the
// operation overflowed as a signed 384-bit one.
template <bool SUB>
inline u64 add_or_sub(u64 r[WIDE], const u64 a[WIDE], const u64 b[WIDE]) {
  u64 r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], r4 = a[4], r5 = a[5];
  bool overflow;
#define VARNEL_CHAIN(first, next)                                                                    \
  __asm__(first " %[b0], %[r0]\n\t" next " %[b1], %[r1]\n\t" next " %[b2], %[r2]\n\t" next            \
                " %[b3], %[r3]\n\t" next " %[b4], %[r4]\n\t" next " %[b5], %[r5]"                       \
          : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),            \
            [r5] "+&r"(r5), "=@cco"(overflow)                                                        \
          : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3]), [b4] "m"(b[4]),             \
            [b5] "m"(b[5]))
  if constexpr (SUB) {
    VARNEL_CHAIN("subq", "sbbq");
  } else {
    VARNEL_CHAIN("addq", "adcq");
  }
#undef VARNEL_CHAIN
  r[0] = r0, r[1] = r1, r[2] = r2, r[3] = r3, r[4] = r4, r[5] = r5;
  return opaque(static_cast<u64>(overflow));
}

// a < b (GE false) or a >= b (GE true) as signed 384-bit numbers, for two
// numbers; 0 if either is NaN. The sign of a - b is read from the flags of
// its borrow chain; the NaN words' OR, compared with 1, gives the mask that
// clears the result (sbb of a register from itself).
#define VARNEL_COMPARE(setcc)                                               \
  __asm__("xorl %[r], %[r]\n\t"                                            \
          "movq 48(%[a]), %[nan]\n\torq 48(%[b]), %[nan]\n\t"              \
          "movq 0(%[a]), %[t]\n\tsubq 0(%[b]), %[t]\n\t"                   \
          "movq 8(%[a]), %[t]\n\tsbbq 8(%[b]), %[t]\n\t"                   \
          "movq 16(%[a]), %[t]\n\tsbbq 16(%[b]), %[t]\n\t"                 \
          "movq 24(%[a]), %[t]\n\tsbbq 24(%[b]), %[t]\n\t"                 \
          "movq 32(%[a]), %[t]\n\tsbbq 32(%[b]), %[t]\n\t"                 \
          "movq 40(%[a]), %[t]\n\tsbbq 40(%[b]), %[t]\n\t" setcc " %b[r]\n\t" \
          "cmpq $1, %[nan]\n\t"                                            \
          "sbbl %[keep], %[keep]\n\t"                                      \
          "andl %[keep], %[r]"                                             \
          : [t] "=&r"(t), [nan] "=&r"(nan), [r] "=&q"(r), [keep] "=&r"(keep) \
          : [a] "r"(a), [b] "r"(b), "m"(*a), "m"(*b)                       \
          : "cc")
template <bool GE>
inline u32 compare(const BigWide* a, const BigWide* b) {
  u64 t, nan;
  u32 r, keep;
  if constexpr (GE) {
    VARNEL_COMPARE("setge");
  } else {
    VARNEL_COMPARE("setl");
  }
  return r;
}
#undef VARNEL_COMPARE

#else

template <bool SUB>
inline u64 add_or_sub(u64 r[WIDE], const u64 a[WIDE], const u64 b[WIDE]) {
  const u64 flip = SUB ? ~0ull : 0;
  u64 c = SUB ? 1 : 0;  // a - b = a + ~b + 1
  u64 top_a = a[WIDE - 1], top_b = b[WIDE - 1] ^ flip;
  for (int i = 0; i < WIDE; i++) {
    const u64 x = b[i] ^ flip;
    const u64 t = a[i] + c;
    const u64 c1 = less64(t, c);
    const u64 s = t + x;
    c = c1 | less64(s, x);
    r[i] = s;
  }
  return ((top_a ^ r[WIDE - 1]) & (top_b ^ r[WIDE - 1])) >> 63;
}

template <bool GE>
inline u32 compare(const BigWide* a, const BigWide* b) {
  // The borrow of a - b over unsigned words, with the sign bits flipped so
  // that the top words compare as signed.
  const u64 sign = 1ull << 63;
  u64 borrow = 0;
  for (int i = 0; i < WIDE; i++) {
    const u64 x = i == WIDE - 1 ? a->w[i] ^ sign : a->w[i];
    const u64 y = i == WIDE - 1 ? b->w[i] ^ sign : b->w[i];
    borrow = less64(x, y) | (equal64(x, y) & borrow);
  }
  return static_cast<u32>((GE ? borrow ^ 1 : borrow) & (any_nan(a, b) ^ 1));
}

#endif

}  // namespace

void bigwide_from_buffer(BigWide* d, const u32* a) {
  u64 w[WIDE];
  load_wide(a, w);
  store_result(d, w, header_nan(a[0]));
}

void bigwide_to_buffer(u32* d, const BigWide* a) { store_wide(d, a->w, static_cast<u32>(nonzero64(a->nan))); }

void bigwide_add(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 r[WIDE];
  const u64 overflow = add_or_sub<false>(r, a->w, b->w);
  store_result(d, r, any_nan(a, b) | overflow);
}

void bigwide_sub(BigWide* d, const BigWide* a, const BigWide* b) {
  u64 r[WIDE];
  const u64 overflow = add_or_sub<true>(r, a->w, b->w);
  store_result(d, r, any_nan(a, b) | overflow);
}

u32 bigwide_eq(const BigWide* a, const BigWide* b) {
  u64 diff = 0;
  for (int i = 0; i < WIDE; i++) diff |= a->w[i] ^ b->w[i];
  return static_cast<u32>((nonzero64(diff) | any_nan(a, b)) ^ 1);
}

u32 bigwide_lt(const BigWide* a, const BigWide* b) { return compare<false>(a, b); }

u32 bigwide_le(const BigWide* a, const BigWide* b) { return compare<true>(b, a); }

u32 bigwide_gt(const BigWide* a, const BigWide* b) { return bigwide_lt(b, a); }

u32 bigwide_ge(const BigWide* a, const BigWide* b) { return bigwide_le(b, a); }

}  // namespace varnel
