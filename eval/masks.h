// Branch-free selection: the evaluator's one set of mask helpers.
//
// A mask is a word of all ones or all zeros. Every mask here passes through
// an empty asm, so the compiler cannot see that it holds one of two values
// and turn a selection made with it back into a branch (or a branch-like
// conditional move chosen on a guess). Joining the two sides of an `if`,
// reading and writing through joined values, and the printer's walk over
// candidate cells all select with these.
#pragma once

#include <cstdint>

namespace varnel {

// x, hidden from the optimiser.
template <class W>
inline W opaque(W x) {
  asm volatile("" : "+r"(x));
  return x;
}

// All ones when `condition` holds, else zero.
template <class W>
inline W maskIf(bool condition) {
  return opaque<W>(W{0} - static_cast<W>(condition));
}

// 1 if w is non-zero, else 0, computed without a branch.
inline std::uint32_t truthWord(std::uint32_t w) { return opaque<std::uint32_t>((w | (0u - w)) >> 31); }

// All ones when a boolean payload is true (non-zero), else zero.
template <class W>
inline W maskOfPayload(std::uint32_t payload) {
  return opaque<W>(W{0} - static_cast<W>(truthWord(payload)));
}

// whenTrue where the mask is all ones, whenFalse where it is zero.
template <class W>
inline W selectWord(W mask, W whenTrue, W whenFalse) {
  return (whenTrue & mask) | (whenFalse & ~mask);
}

}  // namespace varnel
