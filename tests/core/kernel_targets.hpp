// kernel_targets.hpp -- lets a test run the vector kernels of a lower
// target than the processor's best, to compare them with the best ones.
#ifndef RASTIX_TESTS_KERNEL_TARGETS_HPP
#define RASTIX_TESTS_KERNEL_TARGETS_HPP

#include "target.hpp"

namespace rastix::simd::testing {

// BASELINE true: every kernel runs its baseline build from now on; false:
// back to the target the process chose.
inline void use_baseline(bool baseline) {
  if (baseline)
    force(target::baseline);
  else
    reset();
}

// Whether this processor runs a wider target than the baseline.
inline bool wide_target_available() { return best() != target::baseline; }

}  // namespace rastix::simd::testing

#endif  // RASTIX_TESTS_KERNEL_TARGETS_HPP
