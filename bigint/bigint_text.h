// Decimal text of the 384-bit integers of bigint.h, in both directions.
//
// Reading: bigintFromDecimal gives a literal's value. Writing:
// bigintToDecimalVariableTime renders a released result.
//
// The text is the language's: "NaN", "0", the digits, or "~" and the digits
// of the magnitude for a negative value. Writing is the one integer routine
// that is not constant-time, and its name says so: its work grows with the
// length of its output, so it is for public values only (a released
// result); everything before the leading zeros are dropped runs the same
// steps for every value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bigint/bigint.h"

namespace varnel {

// The value of a decimal literal, `digits` being one or more ASCII digits,
// into the buffer d: NaN once it reaches 2^383, as the language's integers
// do. It is accumulated in the wide form as value * 10 + digit (ten as
// 8 + 2, by doublings), so the work depends on the number of digits only.
void bigintFromDecimal(std::uint32_t* d, std::string_view digits);

// Decimal text of the buffer n, which it leaves unchanged. Its time depends
// on n: never give it a value that may not be shown.
std::string bigintToDecimalVariableTime(const std::uint32_t* n);

}  // namespace varnel
