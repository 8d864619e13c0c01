// The routines of the x86-64 implementation for processors with BMI2, ADX
// and AVX2 (bigint_x86_adx.cpp), which bigint_x86.cpp chooses at start-up
// when the processor has them. Only bigint_x86.cpp includes this header.
// Each gives the same bits as the baseline code it stands in for, in
// constant time.
#pragma once

#include "bigint/bigint_internal.h"
#include "bigint/bigint_muldiv.h"

namespace varnel::bigint_detail::adx {

// bigwide_mul.
void mul(BigWide* d, const BigWide* a, const BigWide* b);
// The steps of divide_magnitudes, two quotient words at a time. N, (d1, d0),
// v and (n2, n1, n0) as set up there; BB holds Bn, 2 Bn (seven words) and a
// zero word. Leaves Q and the remainder as the one-word steps do.
void two_digit_steps(u64 Q[WIDE], u64 N[2 * WIDE], const u64 BB[14], const Shift& s, u64 d1, u64 d0, const u64& v,
                     u64& n2, u64& n1, u64& n0);
// load_words and store_words.
void load_words(const u32* a, u64 w[WIDE]);
void store_words(u32* d, const u64 w[WIDE], u32 nan);

}  // namespace varnel::bigint_detail::adx
