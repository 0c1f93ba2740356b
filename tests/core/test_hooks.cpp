// The test hooks themselves: every override is put back when its scope
// ends, by a failed assertion, an exception or a plain return, and
// overrides nest.  A hook left forced would silently change what every
// later test of the process runs.  (The morphology's layout cannot be
// seen from outside; its tests run every layout.)
#include "alloc.hpp"
#include "rastix.h"
#include "target.hpp"
#include "testing.hpp"
#include "threads.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

using namespace rastix;

namespace {

// Whether the next allocation of the core fails.
bool next_allocation_fails() {
  errno = 0;
  void *p = mem_malloc(8);
  mem_free(p);
  return p == nullptr && errno == ENOMEM;
}

}  // namespace

TEST(TestHooks, AllocationFailureEndsWithAFailedAssertion) {
  EXPECT_FATAL_FAILURE(
      {
        test_hooks::scoped_allocation_failure fail(1);
        ASSERT_TRUE(false) << "a failing test";
      },
      "a failing test");
  EXPECT_FALSE(next_allocation_fails());
}

TEST(TestHooks, AllocationFailureEndsWithAnException) {
  try {
    test_hooks::scoped_allocation_failure fail(2);
    throw std::runtime_error("left early");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(next_allocation_fails());
  EXPECT_FALSE(next_allocation_fails());
}

TEST(TestHooks, AllocationFailuresNest) {
  test_hooks::scoped_allocation_failure outer(3);
  EXPECT_FALSE(next_allocation_fails());  // outer: 1
  {
    test_hooks::scoped_allocation_failure inner(1);
    EXPECT_TRUE(next_allocation_fails());  // outer: 2, inner: 1
    EXPECT_EQ(inner.allocations_made(), 1);
  }
  EXPECT_TRUE(next_allocation_fails());  // outer: 3, its own failure again
  EXPECT_FALSE(next_allocation_fails());
  EXPECT_EQ(outer.allocations_made(), 4);
}

TEST(TestHooks, TargetIsRestored) {
  const simd::target before = simd::active();
  EXPECT_FATAL_FAILURE(
      {
        test_hooks::scoped_target forced(simd::target::baseline);
        EXPECT_TRUE(forced.forced());  // every processor runs the baseline
        ASSERT_EQ(simd::active(), simd::target::baseline) << "forced";
        FAIL() << "a failing test";
      },
      "a failing test");
  EXPECT_EQ(simd::active(), before);
  {
    test_hooks::scoped_target outer(simd::target::baseline);
    {
      test_hooks::scoped_target inner(test_hooks::best_target());
      EXPECT_EQ(simd::active(), test_hooks::best_target());
    }
    EXPECT_EQ(simd::active(), simd::target::baseline);
  }
  EXPECT_EQ(simd::active(), before);
  EXPECT_EQ(test_hooks::baseline_if(true), simd::target::baseline);
  EXPECT_EQ(test_hooks::baseline_if(false), before);
}

TEST(TestHooks, ThreadCountIsRestored) {
  test_hooks::scoped_thread_count outer(5);
  EXPECT_EQ(img_get_threads(), 5);
  EXPECT_FATAL_FAILURE(
      {
        test_hooks::scoped_thread_count inner(2);
        img_set_threads(7);  // set again while it lives: 5 comes back all the same
        FAIL() << "a failing test";
      },
      "a failing test");
  EXPECT_EQ(img_get_threads(), 5);
  {
    test_hooks::scoped_thread_count kept;
    ASSERT_EQ(img_set_threads(9), 0);
    {
      test_hooks::scoped_thread_count inner(1);
      EXPECT_EQ(img_get_threads(), 1);
    }
    EXPECT_EQ(img_get_threads(), 9);
  }
  EXPECT_EQ(img_get_threads(), 5);
}

TEST(TestHooks, ThreadHooksAreRestored) {
  test_hooks::scoped_thread_count three(3);
  const int started = test_hooks::workers_started();
  EXPECT_FATAL_FAILURE(
      {
        test_hooks::scoped_thread_refusal refuse;
        test_hooks::scoped_fine_parts fine;
        FAIL() << "a failing test";
      },
      "a failing test");
  // Small work is cut again by its size threshold: one part, on the caller.
  std::atomic<int> calls{0};
  parallel_for(10, 100, [&](int64_t, int64_t) { ++calls; });
  EXPECT_EQ(calls.load(), 1);
  {
    test_hooks::scoped_fine_parts fine;
    calls = 0;
    parallel_for(10, 100, [&](int64_t, int64_t) { ++calls; });
    EXPECT_GT(calls.load(), 1);
  }
  // New threads start again.
  img_set_threads(started + 2);
  std::atomic<int> parts{0};
  run_parts(64, started + 2, [&](int64_t, int) { ++parts; });
  EXPECT_EQ(parts.load(), 64);
  EXPECT_GT(test_hooks::workers_started(), started);
}
