// traps.hpp -- floating-point traps for the tests that call the core the way
// a host running with traps enabled does.
#ifndef RASTIX_TESTS_TRAPS_HPP
#define RASTIX_TESTS_TRAPS_HPP

#include <cfenv>

// Whether this processor (or emulator) can trap the exceptions TRAPS: some
// aarch64 processors and qemu's aarch64 user mode cannot.  The traps stay
// off; the tests enable them around the calls they check.
inline bool traps_supported(int traps) {
  const bool on = feenableexcept(traps) != -1 && fegetexcept() == traps;
  fedisableexcept(FE_ALL_EXCEPT);
  return on;
}

#define RASTIX_SKIP_WITHOUT_TRAPS(traps)                                               \
  if (!traps_supported(traps))                                                         \
  GTEST_SKIP() << "floating-point traps cannot be enabled on this processor"
#endif  // RASTIX_TESTS_TRAPS_HPP
