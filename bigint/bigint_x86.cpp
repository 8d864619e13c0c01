// The x86-64 implementation of the processor-dependent part (see
// bigint_internal.h).
//
// GCC compiles 128-bit carry chains into stack round trips and may turn a
// selection into a jump, so the carry chains are written out in assembly
// (add-with-carry, and the flags they leave read through flag outputs), the
// secret word shifts and the division's corrections are conditional moves
// (cmov takes the same time whichever operand it keeps), and a word's
// leading zeros are counted by masked halving steps. bsr is not used: its
// time on a zero or nonzero operand is the processor's choice to document.
// The multiplication and division are the algorithms of bigint_muldiv.h
// over these primitives.
//
// Processors with BMI2, ADX, AVX2 and LZCNT get the routines of
// bigint_x86_adx.cpp for the product, the division steps and the
// repacking of buffers instead, and count leading zeros with lzcnt (a
// fixed latency for every operand). LZCNT has its own feature bit and is
// checked on its own: without it, lzcnt's encoding runs as bsr and gives
// another count.
// The choice is made once, before ordinary static constructors run, from the
// processor's feature bits (which are public), and kept in one table of
// routines; the entry points call through it and never decide again.
#include <cpuid.h>

#include "bigint/bigint.h"
#include "bigint/bigint_checking.h"
#include "bigint/bigint_internal.h"
#include "bigint/bigint_muldiv.h"
#include "bigint/bigint_x86_adx.h"

namespace varnel {

using namespace bigint_detail;

namespace {

// The primitives of bigint_muldiv.h, one quotient word per division step.
struct X86 {
  static constexpr bool kTwoDigitSteps = false;

  // x = -x when s is 1 (modulo 2^384): complement under a mask, then add s
  // along one carry chain.
  static void cond_negate(u64 x[WIDE], u64 s) {
    const u64 m = mask64(s);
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
  }

  // The three-word sums of the reciprocal, one carry chain each (GCC's code
  // for the same in C++ compares and sets flags word by word).

  // (z2, z1, z0) = (a2, a1, a0) + (b2, b1, b0) modulo 2^192.
  static void add3(u64& z2, u64& z1, u64& z0, u64 a2, u64 a1, u64 a0, u64 b2, u64 b1, u64 b0) {
    __asm__(
        "addq %[b0], %[a0]\n\t"
        "adcq %[b1], %[a1]\n\t"
        "adcq %[b2], %[a2]\n\t"
        : [a0] "+&r"(a0), [a1] "+&r"(a1), [a2] "+&r"(a2)
        : [b0] "rm"(b0), [b1] "rm"(b1), [b2] "rm"(b2)
        : "cc");
    z2 = a2, z1 = a1, z0 = a0;
  }

  // (z2, z1) = the top two words of (0, a1, a0) + (b2, b1, 0) + (c2, c1, 0)
  // modulo 2^192, whose low word is a0.
  static void sum_rows(u64& z2, u64& z1, u64 a1, u64 b2, u64 b1, u64 c2, u64 c1) {
    __asm__(
        "addq %[c1], %[a1]\n\t"
        "adcq %[c2], %[b2]\n\t"
        "addq %[b1], %[a1]\n\t"
        "adcq $0, %[b2]\n\t"
        : [a1] "+&r"(a1), [b2] "+&r"(b2)
        : [b1] "rm"(b1), [c2] "rm"(c2), [c1] "rm"(c1)
        : "cc");
    z2 = b2, z1 = a1;
  }

  // The top word of (z2, z1, z0) - (0, a1, a0) - (b2, b1, 0) modulo 2^192.
  static u64 sub_rows_top(u64 z2, u64 z1, u64 z0, u64 a1, u64 a0, u64 b2, u64 b1) {
    __asm__(
        "subq %[a0], %[z0]\n\t"
        "sbbq %[a1], %[z1]\n\t"
        "sbbq $0, %[z2]\n\t"
        "subq %[b1], %[z1]\n\t"
        "sbbq %[b2], %[z2]\n\t"
        : [z0] "+&r"(z0), [z1] "+&r"(z1), [z2] "+&r"(z2)
        : [a0] "rm"(a0), [a1] "rm"(a1), [b1] "rm"(b1), [b2] "rm"(b2)
        : "cc");
    return z2;
  }

  static u64 clz_word(u64 x) { return clz_word_halving(x); }

  // Three stages of cmov, moving the words up by three, two and one word when
  // the words that would leave are zero: a few instructions in a row.
  static void top_words(const u64 x[WIDE], u64& t2, u64& t1, u64& t0, u64& n) {
    u64 w0 = opaque(x[0]), w1 = opaque(x[1]), w2 = opaque(x[2]);
    u64 w3 = opaque(x[3]), w4 = opaque(x[4]), w5 = opaque(x[5]);
    u64 t, c;
    __asm__(
        "xorl %k[n], %k[n]\n\t"
        "xorl %k[c], %k[c]\n\t"
        "movq %[w5], %[t]\n\t"
        "orq %[w4], %[t]\n\t"
        "orq %[w3], %[t]\n\t"
        "cmovzq %[w2], %[w5]\n\t"
        "cmovzq %[w1], %[w4]\n\t"
        "cmovzq %[w0], %[w3]\n\t"
        "cmovzq %[c], %[w2]\n\t"
        "cmovzq %[c], %[w1]\n\t"
        "cmovzq %[c], %[w0]\n\t"
        "leaq 3(%[n]), %[t]\n\t"
        "cmovzq %[t], %[n]\n\t"
        "movq %[w5], %[t]\n\t"
        "orq %[w4], %[t]\n\t"
        "cmovzq %[w3], %[w5]\n\t"
        "cmovzq %[w2], %[w4]\n\t"
        "cmovzq %[w1], %[w3]\n\t"
        "cmovzq %[w0], %[w2]\n\t"
        "leaq 2(%[n]), %[t]\n\t"
        "cmovzq %[t], %[n]\n\t"
        "testq %[w5], %[w5]\n\t"
        "cmovzq %[w4], %[w5]\n\t"
        "cmovzq %[w3], %[w4]\n\t"
        "cmovzq %[w2], %[w3]\n\t"
        "leaq 1(%[n]), %[t]\n\t"
        "cmovzq %[t], %[n]\n\t"
        : [w0] "+r"(w0), [w1] "+r"(w1), [w2] "+r"(w2), [w3] "+r"(w3), [w4] "+r"(w4), [w5] "+r"(w5), [n] "=&r"(n),
          [t] "=&r"(t), [c] "=&r"(c)
        :
        : "cc");
    t2 = w5, t1 = w4, t0 = w3;
  }

  // Word shifts by a secret count w < 8, as three stages of cmov (by one, two
  // and four words, each taken or not by one bit of w): cmov takes the same
  // time whichever operand it keeps, and this is a fraction of the work of a
  // masked sum over every possible count.

  // (x5..x0) = (x5..x0) << 64 w, zeros shifted in.
  static void words_up(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 w) {
    __asm__(
        "testq $1, %[w]\n\t"
        "cmovnzq %[x4], %[x5]\n\t"
        "cmovnzq %[x3], %[x4]\n\t"
        "cmovnzq %[x2], %[x3]\n\t"
        "cmovnzq %[x1], %[x2]\n\t"
        "cmovnzq %[x0], %[x1]\n\t"
        "cmovnzq %[z], %[x0]\n\t"
        "testq $2, %[w]\n\t"
        "cmovnzq %[x3], %[x5]\n\t"
        "cmovnzq %[x2], %[x4]\n\t"
        "cmovnzq %[x1], %[x3]\n\t"
        "cmovnzq %[x0], %[x2]\n\t"
        "cmovnzq %[z], %[x1]\n\t"
        "cmovnzq %[z], %[x0]\n\t"
        "testq $4, %[w]\n\t"
        "cmovnzq %[x1], %[x5]\n\t"
        "cmovnzq %[x0], %[x4]\n\t"
        "cmovnzq %[z], %[x3]\n\t"
        "cmovnzq %[z], %[x2]\n\t"
        "cmovnzq %[z], %[x1]\n\t"
        "cmovnzq %[z], %[x0]\n\t"
        : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [x4] "+&r"(x4), [x5] "+&r"(x5)
        : [w] "r"(w), [z] "r"(u64{0})
        : "cc");
  }

  // (x5..x0) = (x6..x0) >> 64 w, modulo 2^384.
  static void words_down(u64& x0, u64& x1, u64& x2, u64& x3, u64& x4, u64& x5, u64 x6, u64 w) {
    __asm__(
        "testq $1, %[w]\n\t"
        "cmovnzq %[x1], %[x0]\n\t"
        "cmovnzq %[x2], %[x1]\n\t"
        "cmovnzq %[x3], %[x2]\n\t"
        "cmovnzq %[x4], %[x3]\n\t"
        "cmovnzq %[x5], %[x4]\n\t"
        "cmovnzq %[x6], %[x5]\n\t"
        "cmovnzq %[z], %[x6]\n\t"
        "testq $2, %[w]\n\t"
        "cmovnzq %[x2], %[x0]\n\t"
        "cmovnzq %[x3], %[x1]\n\t"
        "cmovnzq %[x4], %[x2]\n\t"
        "cmovnzq %[x5], %[x3]\n\t"
        "cmovnzq %[x6], %[x4]\n\t"
        "cmovnzq %[z], %[x5]\n\t"
        "cmovnzq %[z], %[x6]\n\t"
        "testq $4, %[w]\n\t"
        "cmovnzq %[x4], %[x0]\n\t"
        "cmovnzq %[x5], %[x1]\n\t"
        "cmovnzq %[x6], %[x2]\n\t"
        "cmovnzq %[z], %[x3]\n\t"
        "cmovnzq %[z], %[x4]\n\t"
        "cmovnzq %[z], %[x5]\n\t"
        : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [x4] "+&r"(x4), [x5] "+&r"(x5), [x6] "+&r"(x6)
        : [w] "r"(w), [z] "r"(u64{0})
        : "cc");
  }

  // Moller and Granlund's division by an invariant two-word divisor, with
  // the carries kept in the flags and the last adjustment made by cmov.
  static u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0) {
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
        : [q0] "=&r"(q0), [q1] "=&r"(q1), [r1] "=&r"(r1), [r0] "=&r"(r0), [t] "=&r"(t), [m] "=&r"(m), "=&a"(rax),
          "=&d"(rdx)
        : [u2] "rm"(u2), [u1] "rm"(u1), [u0] "rm"(u0), [d1] "m"(d1), [d0] "m"(d0), [v] "m"(v)
        : "cc");
    *rem1 = r1;
    *rem0 = r0;
    return q1;
  }

  // The rest of a division step (as in bigint_portable.cpp): q B[0..4) is
  // subtracted from u[0..4) and the carry word from (r1, r0); if that goes
  // below zero and keep is all ones, B[0..6) is added back and q lowered by
  // one. Returns q.
  //
  // Straight-line code, every address from the two pointers alone, the
  // add-back formed in full and kept or dropped by cmov. The borrow of each
  // word of the subtraction is folded into the high word of the next
  // product, which has room for it (q B[i] + carry < 2^128 - 2^64). The
  // words of u and B are reached through the memory clobber rather than as
  // memory operands: clang at -O0 gives each such operand a register of its
  // own, and would then run out of registers.
  static u64 step_low(u64 u[4], const u64 B[WIDE], u64 q, u64 keep, u64& r1, u64& r0) {
    u64 c, m, rax, rdx, sum[4];
#define VARNEL_SUBMUL_WORD(i) \
  "movq " #i                  \
  "*8(%[b]), %%rax\n\t"       \
  "mulq %[q]\n\t"             \
  "addq %[c], %%rax\n\t"      \
  "adcq $0, %%rdx\n\t"        \
  "subq %%rax, " #i           \
  "*8(%[u])\n\t"              \
  "adcq $0, %%rdx\n\t"        \
  "movq %%rdx, %[c]\n\t"
#define VARNEL_SUM_WORD(op, i)               \
  "movq " #i "*8(%[u]), %%rax\n\t" op " " #i \
  "*8(%[b]), %%rax\n\t"                      \
  "movq %%rax, %[s" #i "]\n\t"
#define VARNEL_KEEP_WORD(i) \
  "movq " #i                \
  "*8(%[u]), %%rax\n\t"     \
  "cmovnzq %[s" #i          \
  "], %%rax\n\t"            \
  "movq %%rax, " #i "*8(%[u])\n\t"
    __asm__(
        "xorl %k[c], %k[c]\n\t"
        "xorl %k[m], %k[m]\n\t"
        VARNEL_SUBMUL_WORD(0) VARNEL_SUBMUL_WORD(1) VARNEL_SUBMUL_WORD(2) VARNEL_SUBMUL_WORD(3)
        "subq %[c], %[r0]\n\t"
        "sbbq $0, %[r1]\n\t"
        "sbbq $0, %[m]\n\t"  // m = all ones if that went below zero
        "andq %[keep], %[m]\n\t"
        "addq %[m], %[q]\n\t"
        VARNEL_SUM_WORD("addq", 0) VARNEL_SUM_WORD("adcq", 1) VARNEL_SUM_WORD("adcq", 2)
        VARNEL_SUM_WORD("adcq", 3)
        "movq %[r0], %[c]\n\t"
        "adcq 4*8(%[b]), %[c]\n\t"
        "movq %[r1], %%rdx\n\t"
        "adcq 5*8(%[b]), %%rdx\n\t"
        "testq %[m], %[m]\n\t"
        VARNEL_KEEP_WORD(0) VARNEL_KEEP_WORD(1) VARNEL_KEEP_WORD(2) VARNEL_KEEP_WORD(3)
        "cmovnzq %[c], %[r0]\n\t"
        "cmovnzq %%rdx, %[r1]\n\t"
        : [q] "+r"(q), [r1] "+r"(r1), [r0] "+r"(r0), [c] "=&r"(c), [m] "=&r"(m), "=&a"(rax),
          "=&d"(rdx), [s0] "=&m"(sum[0]), [s1] "=&m"(sum[1]), [s2] "=&m"(sum[2]), [s3] "=&m"(sum[3])
        : [u] "r"(u), [b] "r"(B), [keep] "r"(keep)
        : "cc", "memory");
#undef VARNEL_SUBMUL_WORD
#undef VARNEL_SUM_WORD
#undef VARNEL_KEEP_WORD
    return q;
  }

  // r = a + b (SUB false) or a - b (SUB true) modulo 2^384; returns 1 if the
  // operation overflowed as a signed 384-bit one.
  template <bool SUB>
  static u64 add_or_sub(u64 r[WIDE], const u64 a[WIDE], const u64 b[WIDE]) {
    u64 r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], r4 = a[4], r5 = a[5];
    bool overflow;
#define VARNEL_CHAIN(first, next)                                                                                   \
  __asm__(first " %[b0], %[r0]\n\t" next " %[b1], %[r1]\n\t" next " %[b2], %[r2]\n\t" next " %[b3], %[r3]\n\t" next \
                " %[b4], %[r4]\n\t" next " %[b5], %[r5]"                                                            \
          : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4), [r5] "+&r"(r5),         \
            "=@cco"(overflow)                                                                                       \
          : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3]), [b4] "m"(b[4]), [b5] "m"(b[5]))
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
#define VARNEL_COMPARE(setcc)                                            \
  __asm__(                                                               \
      "xorl %[r], %[r]\n\t"                                              \
      "movq 48(%[a]), %[nan]\n\torq 48(%[b]), %[nan]\n\t"                \
      "movq 0(%[a]), %[t]\n\tsubq 0(%[b]), %[t]\n\t"                     \
      "movq 8(%[a]), %[t]\n\tsbbq 8(%[b]), %[t]\n\t"                     \
      "movq 16(%[a]), %[t]\n\tsbbq 16(%[b]), %[t]\n\t"                   \
      "movq 24(%[a]), %[t]\n\tsbbq 24(%[b]), %[t]\n\t"                   \
      "movq 32(%[a]), %[t]\n\tsbbq 32(%[b]), %[t]\n\t"                   \
      "movq 40(%[a]), %[t]\n\tsbbq 40(%[b]), %[t]\n\t" setcc             \
      " %b[r]\n\t"                                                       \
      "cmpq $1, %[nan]\n\t"                                              \
      "sbbl %[keep], %[keep]\n\t"                                        \
      "andl %[keep], %[r]"                                               \
      : [t] "=&r"(t), [nan] "=&r"(nan), [r] "=&q"(r), [keep] "=&r"(keep) \
      : [a] "r"(a), [b] "r"(b), "m"(*a), "m"(*b)                         \
      : "cc")
  template <bool GE>
  static u32 compare(const BigWide* a, const BigWide* b) {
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
};

// The same primitives, with the division steps of bigint_x86_adx.cpp, two
// quotient words at a time.
struct X86Adx : X86 {
  static constexpr bool kTwoDigitSteps = true;
  // Chosen only where the processor has LZCNT (adx_supported).
  static u64 clz_word(u64 x) {
    u64 count;
    __asm__("lzcntq %1, %0" : "=r"(count) : "rm"(x) : "cc");
    return count;
  }
  static void two_digit_steps(u64 Q[WIDE], u64 N[2 * WIDE], const u64 BB[14], const Shift& s, u64 d1, u64 d0,
                              const u64& v, u64& n2, u64& n1, u64& n0) {
    adx::two_digit_steps(Q, N, BB, s, d1, d0, v, n2, n1, n0);
  }
};

// The routines that depend on BMI2, ADX, AVX2 and LZCNT, as a table that the entry
// points call through.
struct Routines {
  void (*mul)(BigWide*, const BigWide*, const BigWide*);
  void (*divide)(BigWide*, BigWide*, const BigWide*, const BigWide*);
  void (*load)(const u32*, u64[WIDE]);
  void (*store)(u32*, const u64[WIDE], u32);
};

const Routines kBaseline = {mul_generic<X86>, divide_wide_with<X86>, unpack, pack};
const Routines kAdx = {adx::mul, divide_wide_with<X86Adx>, adx::load_words, adx::store_words};

bool adx_supported() {
  __builtin_cpu_init();
  // ADX is read from CPUID leaf 7 (EBX bit 19) and LZCNT from leaf
  // 0x80000001 (ECX bit 5) directly: not every compiler names them for
  // __builtin_cpu_supports. __builtin_cpu_supports("avx2") also checks that
  // the system saves the vector registers.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool adx = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 19)) != 0;
  const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && adx && lzcnt;
}

// Until choose_routines runs, the baseline routines, which give the same
// results.
const Routines* routines = &kBaseline;

// Runs before ordinary static constructors, so that code running at static
// initialisation time sees the final choice.
__attribute__((constructor(101))) void choose_routines() { routines = adx_supported() ? &kAdx : &kBaseline; }

}  // namespace

void bigwide_add(BigWide* d, const BigWide* a, const BigWide* b) { add_or_sub_wide<X86, false>(d, a, b); }

void bigwide_sub(BigWide* d, const BigWide* a, const BigWide* b) { add_or_sub_wide<X86, true>(d, a, b); }

u32 bigwide_lt(const BigWide* a, const BigWide* b) { return X86::compare<false>(a, b); }

u32 bigwide_le(const BigWide* a, const BigWide* b) { return X86::compare<true>(b, a); }

void bigwide_mul(BigWide* d, const BigWide* a, const BigWide* b) { routines->mul(d, a, b); }

bool bigint_assume_fast_routines() {
  routines = &kAdx;
  return true;
}

namespace bigint_detail {

void divide_wide(BigWide* q, BigWide* r, const BigWide* a, const BigWide* b) { routines->divide(q, r, a, b); }

void load_words(const u32* a, u64 w[WIDE]) { routines->load(a, w); }

void store_words(u32* d, const u64 w[WIDE], u32 nan) { routines->store(d, w, nan); }

bool use_fast_path(bool on) {
  routines = on && adx_supported() ? &kAdx : &kBaseline;
  return routines == &kAdx;
}

u64 reciprocal_3by2(u64 d1, u64 d0) { return reciprocal<X86>(d1, d0); }

u64 div_3by2(u64 u2, u64 u1, u64 u0, u64 d1, u64 d0, u64 v, u64* rem1, u64* rem0) {
  return X86::div_3by2(u2, u1, u0, d1, d0, v, rem1, rem0);
}

}  // namespace bigint_detail

}  // namespace varnel
