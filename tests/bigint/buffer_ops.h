// The wide-form operations seen as buffer operations, for test code only:
// the library's buffer form offers just what literals and the secret need
// (bigint.h), while the tests written for buffers (GMP differential tests,
// memcheck, timing) and the reference evaluator want every operation on
// buffers. Here the operands are converted in, the operation runs on the
// wide form, and the result is converted out. A destination that is an
// operand buffer stays an alias in the wide form as well, so aliasing is
// exercised in the wide operation itself.
#pragma once

#include <cstdint>

#include "bigint/bigint.h"

namespace varnel::testing {

template <void (*F)(BigWide*, const BigWide*, const BigWide*)>
void viaWide(std::uint32_t* d, const std::uint32_t* a, const std::uint32_t* b) {
  BigWide x, y, r;
  bigwide_from_buffer(&x, a);
  bigwide_from_buffer(&y, b);
  BigWide* dest = d == a ? &x : d == b ? &y : &r;  // compares addresses only
  F(dest, &x, a == b ? &x : &y);
  bigwide_to_buffer(d, dest);
}

template <std::uint32_t (*F)(const BigWide*, const BigWide*)>
std::uint32_t viaWide(const std::uint32_t* a, const std::uint32_t* b) {
  BigWide x, y;
  bigwide_from_buffer(&x, a);
  bigwide_from_buffer(&y, b);
  return F(&x, &y);
}

// quotrem, keeping the aliasing of q and r with a and b.
inline void viaWideQuotrem(std::uint32_t* q, std::uint32_t* r, const std::uint32_t* a, const std::uint32_t* b) {
  BigWide x, y, wq, wr;
  bigwide_from_buffer(&x, a);
  bigwide_from_buffer(&y, b);
  BigWide* dq = q == a ? &x : q == b ? &y : &wq;
  BigWide* dr = r == a ? &x : r == b ? &y : &wr;
  if (q == r) dr = dq;
  bigwide_quotrem(dq, dr, &x, a == b ? &x : &y);
  bigwide_to_buffer(q, dq);
  if (q != r) bigwide_to_buffer(r, dr);
}

// d = -a (NaN for -2^383), as 0 - a.
inline void negate(std::uint32_t* d, const std::uint32_t* a) {
  BigWide x, zero{};
  bigwide_from_buffer(&x, a);
  bigwide_sub(&x, &zero, &x);
  bigwide_to_buffer(d, &x);
}

}  // namespace varnel::testing
