// Decimal rendering of released results. Not constant-time: the number of
// digits decides the work, which is fine because only public values get here.
// Each digit costs one constant-time division by ten, as every other use of
// the integers; the one value whose magnitude has no buffer, -2^383, takes its
// digits from a plain decimal doubling.
#include <string>
#include <vector>

#include "bigint/bigint.h"

namespace varnel {

namespace {

// Decimal digits of 2^n, most significant first.
std::string powerOfTwoDecimal(std::uint32_t n) {
  std::vector<int> digits{1};  // least significant first
  for (std::uint32_t i = 0; i < n; i++) {
    int carry = 0;
    for (int& d : digits) {
      int t = 2 * d + carry;
      carry = t >= 10 ? 1 : 0;
      d = t - 10 * carry;
    }
    if (carry != 0) digits.push_back(carry);
  }
  std::string text;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(static_cast<char>('0' + *it));
  return text;
}

}  // namespace

std::string bigintToString(const std::uint32_t* n) {
  std::uint32_t q[BIGINT_WORDS] = {};
  std::uint32_t r[BIGINT_WORDS] = {};
  bigint_init(q);
  bigint_init(r);
  if (bigint_isnan(n) != 0) return "NaN";
  if (bigint_eq0(n) != 0) return "0";
  std::string text;
  if (bigint_lt0(n) != 0) {
    bigint_neg(q, n);
    text.push_back('~');
  } else {
    bigint_copy(q, n);
  }
  if (bigint_isnan(q) != 0) return text.append(powerOfTwoDecimal(BIGINT_NUM_BITS - 1));
  std::string digits;
  // A 384-bit magnitude has at most 116 digits; the bound only guards the loop.
  for (int i = 0; i < 117 && bigint_eq0(q) == 0; i++) {
    bigint_quotrem(q, r, q, bigintTen);
    digits.push_back(static_cast<char>('0' + bigint_to_word(r)));
  }
  text.append(digits.rbegin(), digits.rend());
  return text;
}

}  // namespace varnel
