// alloc_sweep.hpp -- allocation-failure sweeps for the core tests.
//
// sweep_allocations runs a call again and again with its n-th allocation
// failing, for n = 1, 2, ... until the call no longer reaches the injected
// failure (it then made fewer than n allocations and must succeed).  Each
// failed run must return the failure value with errno ENOMEM, leave no
// leaked block (checked by LeakSanitizer when the tests run under
// AddressSanitizer) and pass the caller's own after-failure check (for
// instance that the scratch stack is empty).
#ifndef RASTIX_ALLOC_SWEEP_HPP
#define RASTIX_ALLOC_SWEEP_HPP

#include "alloc.hpp"
#include "testing.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#  define RASTIX_SWEEP_LSAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define RASTIX_SWEEP_LSAN 1
#  endif
#endif
#ifdef RASTIX_SWEEP_LSAN
#  include <sanitizer/lsan_interface.h>
#endif

namespace alloc_sweep {

// True when no unreachable heap block exists (always true without
// LeakSanitizer).
inline bool no_leak() {
#ifdef RASTIX_SWEEP_LSAN
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

// CALL() returns R; FAILED(r) tells a failure result; RELEASE(r) frees a
// successful one; AFTER_FAILURE() checks what else a failure must leave
// (it may use EXPECT_*).  Returns the number of allocations the successful
// run made: the allocation sites the sweep went through.
template <class Call, class Failed, class Release, class AfterFailure>
long sweep_allocations(Call call, Failed failed, Release release, AfterFailure after_failure) {
  for (long n = 1;; ++n) {
    int error;
    long made;
    auto result = [&] {
      rastix::test_hooks::scoped_allocation_failure fail(n);
      errno = 0;
      auto r = call();
      error = errno;
      made = fail.allocations_made();
      return r;
    }();
    if (made < n) {  // the injected failure was never reached
      EXPECT_FALSE(failed(result)) << "the call fails with every allocation granted";
      if (!failed(result)) release(result);
      return n - 1;
    }
    EXPECT_TRUE(failed(result)) << "allocation " << n << " of " << made << " failed unnoticed";
    if (!failed(result)) {
      release(result);
      continue;
    }
    EXPECT_EQ(error, ENOMEM) << "allocation " << n;
    after_failure();
    EXPECT_TRUE(no_leak()) << "a block leaked when allocation " << n << " failed";
    if (n > 100000) {
      ADD_FAILURE() << "the sweep does not end";
      return n;
    }
  }
}

template <class Call, class Failed, class Release>
long sweep_allocations(Call call, Failed failed, Release release) {
  return sweep_allocations(call, failed, release, [] {});
}

}  // namespace alloc_sweep

#endif  // RASTIX_ALLOC_SWEEP_HPP
