// The sizes of a run's two inputs.
//
// The driver's intake reads at most these many bytes; everything that stands
// in for the intake (fuzz harnesses, benchmarks, tests) cuts its input to the
// same sizes, so one run and one replay see the same text. runPipeline also
// uses no more than SECRET_MAX_BYTES of the secret it is given.
#pragma once

#include <cstddef>

namespace varnel {

inline constexpr std::size_t SOURCE_MAX_BYTES = 2048;
inline constexpr std::size_t SECRET_MAX_BYTES = 36;

}  // namespace varnel
