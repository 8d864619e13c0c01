// Decimal text: reading literals, and the rendering of released results.
//
// Only public values get here, but the work is the same for every value
// anyway, as it costs little: the magnitude (an unsigned 384-bit number, so
// -2^383 needs no special case) is divided seven times by 10^19, the largest
// power of ten below 2^64, giving seven 19-digit chunks (2^384 has 116
// digits), and each chunk is split into digits by multiplying by a fixed
// reciprocal of ten. No division instruction is used: each word of a long
// division by 10^19 is a 2/1 division with a precomputed reciprocal (Moller
// and Granlund), its corrections made with masks. Only the final step, which
// drops the leading zeros, depends on the value, as the length of the text
// must.
#include "bigint/bigint_text.h"

#include <string>
#include <string_view>

#include "bigint/bigint_internal.h"

namespace varnel {

using namespace bigint_detail;

void bigintFromDecimal(std::uint32_t* d, std::string_view digits) {
  BigWide value{};  // 0
  BigWide digit{};
  BigWide twice, eight;
  for (char c : digits) {
    // value * 10 = value * 8 + value * 2. Literals are not negative, so
    // value * 10 is in range exactly when every partial sum is, and NaN,
    // once reached, stays.
    bigwide_add(&twice, &value, &value);
    bigwide_add(&eight, &twice, &twice);
    bigwide_add(&eight, &eight, &eight);
    bigwide_add(&value, &eight, &twice);
    digit.w[0] = static_cast<u64>(c - '0');
    bigwide_add(&value, &value, &digit);
  }
  bigwide_to_buffer(d, &value);
}

namespace {

constexpr u64 kChunk = 10000000000000000000ull;  // 10^19, at least 2^63
constexpr int kChunkDigits = 19;
constexpr int kChunks = 7;  // 7 * 19 = 133 >= 116 digits
// floor((2^128 - 1) / 10^19) - 2^64, evaluated by the compiler.
constexpr u64 kChunkReciprocal = static_cast<u64>((~static_cast<u128>(0)) / kChunk - (static_cast<u128>(1) << 64));

// floor((u1 2^64 + u0) / kChunk) for u1 < kChunk, the remainder to *r.
inline u64 div_by_chunk(u64 u1, u64 u0, u64* r) {
  u128 p = static_cast<u128>(kChunkReciprocal) * u1 + ((static_cast<u128>(u1 + 1) << 64) | u0);
  u64 q1 = static_cast<u64>(p >> 64), q0 = static_cast<u64>(p);
  u64 rem = u0 - q1 * kChunk;
  // rem > q0: one too many (rem wrapped around).
  u64 m = mask64(less64(q0, rem));
  q1 += m;
  rem += kChunk & m;
  // rem >= kChunk: one too few (rare).
  m = mask64(less64(rem, kChunk) ^ 1);
  q1 -= m;
  rem -= kChunk & m;
  *r = rem;
  return q1;
}

// x / 10 for any 64-bit x: floor(x * ceil(2^67 / 10) / 2^67) is exact.
inline u64 div10(u64 x) { return static_cast<u64>((static_cast<u128>(x) * 0xcccccccccccccccdull) >> 67); }

}  // namespace

std::string bigintToDecimalVariableTime(const std::uint32_t* n) {
  if (header_nan(n[0]) != 0) return "NaN";
  u64 w[WIDE];
  unpack(n, w);
  u64 negative = w[WIDE - 1] >> 63;
  cond_negate(w, negative);  // the magnitude, up to 2^383
  char digits[kChunks * kChunkDigits];
  for (int c = 0; c < kChunks; c++) {
    u64 rem = 0;
    for (int i = WIDE - 1; i >= 0; i--) w[i] = div_by_chunk(rem, w[i], &rem);
    char* out = digits + (kChunks - 1 - c) * kChunkDigits;  // most significant chunk first
    for (int k = kChunkDigits - 1; k >= 0; k--) {
      u64 q = div10(rem);
      out[k] = static_cast<char>('0' + (rem - 10 * q));
      rem = q;
    }
  }
  int first = 0;
  while (first < kChunks * kChunkDigits - 1 && digits[first] == '0') first++;
  std::string text = negative != 0 ? "~" : "";
  text.append(digits + first, digits + kChunks * kChunkDigits);
  return text;
}

}  // namespace varnel
