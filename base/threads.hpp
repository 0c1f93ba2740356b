// threads.hpp -- the worker threads the row-splittable core functions share.
// Not installed; not part of the C API (img_set_threads and img_get_threads
// are its public face).
//
// A call splits its work into parts (bands of rows, or pieces of one long
// row) whose results do not depend on how many threads run them, so every
// thread count gives the same bits.  The workers are started on first use
// and kept; between calls they sleep on a condition variable, and a call
// returns only once every worker has left its parts.  Only one call at a
// time uses the workers: a call made meanwhile from another thread, or
// from inside a part, runs its parts on its own thread.
#ifndef RASTIX_THREADS_HPP
#define RASTIX_THREADS_HPP

#include <cstdint>
#include <type_traits>

namespace rastix {

// The number of threads a call may use now: at least 1.
int thread_count();

// The number of parts to cut N units of work into: PER_THREAD a thread
// (several, so that a thread that the system holds back leaves its share
// to the others), fewer so that each part has at least MIN_UNITS, and 1
// for small work.
int64_t part_count(int64_t n, int64_t min_units, int per_thread = 4);

// Unit range [begin, end) of part P of N units cut into PARTS parts.
inline int64_t part_begin(int64_t n, int64_t parts, int64_t p) {
  return n / parts * p + (p < n % parts ? p : n % parts);
}

// Runs fn(ctx, part, worker) for every part in 0..PARTS-1, on up to
// MAX_THREADS threads, and no more than thread_count() (the caller is one
// of them).  WORKER, in 0..MAX_THREADS-1, tells which thread runs the
// part, so a part may use per-thread memory; two parts with the same
// WORKER never run at once.  Each part runs with the caller's
// floating-point environment.
void run_parts_raw(int64_t parts, int max_threads, void (*fn)(void *ctx, int64_t part, int worker),
                   void *ctx);

template <class F>
void run_parts(int64_t parts, int max_threads, F &&body) {
  using body_t = std::remove_reference_t<F>;
  run_parts_raw(
      parts, max_threads,
      [](void *ctx, int64_t part, int worker) { (*static_cast<body_t *>(ctx))(part, worker); },
      const_cast<void *>(static_cast<const void *>(&body)));
}

// Runs body(begin, end) over [0, N) cut into part_count(N, MIN_UNITS)
// contiguous ranges.
template <class F>
void parallel_for(int64_t n, int64_t min_units, F &&body) {
  const int64_t parts = part_count(n, min_units);
  if (parts <= 1) {
    if (n > 0) body(int64_t(0), n);
    return;
  }
  run_parts(parts, int(parts), [&](int64_t p, int) { body(part_begin(n, parts, p), part_begin(n, parts, p + 1)); });
}

// Runs body(y0, y1) over the rows [0, HEIGHT) of an image WIDTH pixels
// wide, in bands of at least MIN_PIXELS pixels each.
template <class F>
void parallel_rows(int64_t width, int64_t height, int64_t min_pixels, F &&body) {
  const int64_t min_rows = width >= min_pixels ? 1 : (min_pixels + width - 1) / width;
  parallel_for(height, min_rows, body);
}

}  // namespace rastix

#endif  // RASTIX_THREADS_HPP
