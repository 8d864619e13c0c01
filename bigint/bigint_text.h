// Decimal text of the 384-bit integers of bigint.h, in both directions.
//
// Reading: a decimal literal is accumulated in a buffer as value * 10 + digit
// with bigint_mul and bigint_add, whose operands are the shared constants
// below. Writing: bigintToString renders a released result.
//
// The text is the language's: "NaN", "0", the digits, or "~" and the digits
// of the magnitude for a negative value. Writing is not constant-time in the
// length of its output (only public values are printed); everything before
// the leading zeros are dropped runs the same steps for every value.
#pragma once

#include <cstdint>
#include <string>

#include "bigint/bigint.h"

namespace varnel {

// 10, and the digits 0..9 indexed by digit: valid from program start, and
// rebuilt by bigintInitConstants(), which start-up code calls before any
// literal is read. Read only afterwards.
extern std::uint32_t bigintTen[BIGINT_WORDS];
extern std::uint32_t bigintDigits[10][BIGINT_WORDS];
void bigintInitConstants();

// Decimal text of the buffer n, which it leaves unchanged.
std::string bigintToString(const std::uint32_t* n);

}  // namespace varnel
