// The sizes of a run's two inputs.
//
// The driver's intake reads at most these many bytes; everything that stands
// in for the intake (fuzz harnesses, benchmarks, tests) cuts its input to the
// same sizes, so one run and one replay see the same text. runPipeline also
// uses no more than SECRET_MAX_BYTES of the secret it is given.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace varnel {

inline constexpr std::size_t SOURCE_MAX_BYTES = 2048;
inline constexpr std::size_t SECRET_MAX_BYTES = 36;

// The secret's bytes in a buffer of fixed size, so that nothing that reads
// them needs to know the length to know where to read: every reader reads
// all SECRET_MAX_BYTES positions and masks those at or past `length`, which
// is at most SECRET_MAX_BYTES.
struct SecretBytes {
  std::array<unsigned char, SECRET_MAX_BYTES> buffer{};
  std::size_t length = 0;
  std::span<const unsigned char> bytes() const { return {buffer.data(), length}; }
  // The first SECRET_MAX_BYTES of `bytes`, copied: for callers that hold the
  // bytes some other way (the copy's work depends on their number).
  static SecretBytes from(std::span<const unsigned char> bytes) {
    SecretBytes s;
    s.length = std::min(bytes.size(), SECRET_MAX_BYTES);
    std::copy_n(bytes.begin(), s.length, s.buffer.begin());
    return s;
  }
};

}  // namespace varnel
