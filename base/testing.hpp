// testing.hpp -- the hooks by which the tests, fuzzers and benchmarks reach
// inside the core: run the kernels of a lower vector target, force a
// layout of the morphology's fast path, make an allocation fail, set the
// thread count, refuse new threads, cut small work across threads, and
// watch the thread pool.
//
// Every override is an object that puts back what it replaced when it goes
// out of scope, so a test that fails an assertion (which returns from the
// test body) or throws leaves nothing forced for the next test.  Overrides
// nest.  They are made from one thread, between calls of the core, like
// the tests themselves.  Internal: not part of rastix.h, never installed;
// the library and the plugin carry the hooks but nothing calls them.
#ifndef RASTIX_TESTING_HPP
#define RASTIX_TESTING_HPP

namespace rastix::simd {
enum class target : int;  // simd/target.hpp
}

namespace rastix::test_hooks {

// The overrides are neither copied nor moved: each restores exactly once.
class scoped_override {
 public:
  scoped_override(const scoped_override &) = delete;
  scoped_override &operator=(const scoped_override &) = delete;

 protected:
  scoped_override() = default;
  ~scoped_override() = default;
};

// ---------------------------------------------------------------- vector targets

// The best target this processor runs, whatever is forced.
simd::target best_target();
// Whether that is a wider one than the baseline.
bool wide_target_available();
// The baseline target when BASELINE is true, else the active one: for
// tests run once with each.
simd::target baseline_if(bool baseline);

// Every kernel runs its build for target T while this lives, when the
// processor can run T; otherwise nothing changes and forced() is false.
class scoped_target : scoped_override {
 public:
  explicit scoped_target(simd::target t);
  ~scoped_target();
  bool forced() const { return forced_; }

 private:
  simd::target replaced_;
  bool forced_;
};

// ---------------------------------------------------------------- morphology

// How the fast path of the running minimum and maximum keeps its rows:
// chosen by the size of the disc, or always a ring of widened rows, or
// always bands of rows (see core/morphology.cpp).
enum class morph_layout { by_size, ring, bands };

class scoped_morph_layout : scoped_override {
 public:
  explicit scoped_morph_layout(morph_layout layout);
  ~scoped_morph_layout();

 private:
  morph_layout replaced_;
};

// ---------------------------------------------------------------- memory

// Counts the core's allocations made while this lives, and makes the N-th
// of them fail with ENOMEM (1: the next one); with N = 0 none fails.
// Only that one allocation fails.  Worker threads' allocations count too.
class scoped_allocation_failure : scoped_override {
 public:
  explicit scoped_allocation_failure(long n = 0);
  ~scoped_allocation_failure();
  // The allocations made (successful or failed) since construction.
  long allocations_made() const;

 private:
  long start_;
  long replaced_;
};

// ---------------------------------------------------------------- threads

// The thread count of img_set_threads: COUNT (1 to 1024; 0: the default)
// while this lives, or without COUNT whatever the test sets in between;
// then the count in force before, or none decided yet if none was (the
// default then taken again at the next call).
class scoped_thread_count : scoped_override {
 public:
  scoped_thread_count();
  explicit scoped_thread_count(int count);
  ~scoped_thread_count();

 private:
  int replaced_;
};

// Starting a worker fails while this lives, as it does when the system
// refuses a new thread.
class scoped_thread_refusal : scoped_override {
 public:
  scoped_thread_refusal();
  ~scoped_thread_refusal();

 private:
  bool replaced_;
};

// Every call cuts its work as finely as the thread count allows while
// this lives, small images included (no size threshold).
class scoped_fine_parts : scoped_override {
 public:
  scoped_fine_parts();
  ~scoped_fine_parts();

 private:
  bool replaced_;
};

// Workers currently started.
int workers_started();
// Workers running a part right now (0 whenever no call is in progress).
int workers_busy();

}  // namespace rastix::test_hooks

#endif  // RASTIX_TESTING_HPP
