// sums.hpp -- the two ways the L2 cost and the noise estimate take their
// sums of squares, to the same bits (the vector helpers of both are in
// kernels/vector_sums.hpp).  Not installed; not part of the C API.
//
// Both results are specified as one sequential double-precision sum of
// non-negative terms.  When every term is an integer and the exact total
// stays below 2^53, every partial sum of that sequence is exact, so the
// sequential sum equals the exact total, which integer arithmetic can
// gather in any order (and so in vector lanes).  exact_total keeps that
// total and notes when the condition fails; the caller then starts over
// with the sequential double sum.
#ifndef RASTIX_SUMS_HPP
#define RASTIX_SUMS_HPP

#include <cstdint>

#include "threads.hpp"

namespace rastix {

constexpr double two_to_53 = 9007199254740992.0;
constexpr uint64_t two_to_53_int = uint64_t(1) << 53;

struct exact_total {
  uint64_t total = 0;
  bool exact = true;

  // Adds a term computed in double precision exactly as the sequential sum
  // computes it; terms of 2^53 and above (and anything not a number) end
  // the exact accumulation.
  void add_term(double t) {
    if (!(t < two_to_53)) {
      exact = false;
      return;
    }
    total += uint64_t(t);
    if (total >= two_to_53_int) exact = false;
  }

  // Adds the exact sum of a run of integer terms; PART < 2^63, so the
  // total cannot wrap while it is below 2^53.
  void add_part(uint64_t part) {
    total += part;
    if (total >= two_to_53_int) exact = false;
  }

  // Adds the exact total of another range of terms.  Integer sums do not
  // depend on their order, and the sequence stays exact exactly when every
  // range does and the whole total stays below 2^53.
  void add_total(const exact_total &other) {
    if (!other.exact) {
      exact = false;
      return;
    }
    add_part(other.total);
  }
};

// The exact total of ROWS rows of terms, row_terms(y, acc) adding the terms
// of row Y to ACC, gathered in bands of rows on the worker threads (at
// least MIN_TERMS terms of TERMS_PER_ROW a band).
template <class F>
exact_total exact_rows_total(int64_t rows, int64_t terms_per_row, int64_t min_terms,
                             F &&row_terms) {
  constexpr int64_t max_parts = 1024;
  exact_total part_totals[max_parts];
  const int64_t min_rows =
      terms_per_row >= min_terms ? 1 : (min_terms + terms_per_row - 1) / terms_per_row;
  int64_t parts = part_count(rows, min_rows);
  if (parts > max_parts) parts = max_parts;
  run_parts(parts, int(parts), [&](int64_t k, int) {
    exact_total &acc = part_totals[k];
    const int64_t end = part_begin(rows, parts, k + 1);
    for (int64_t y = part_begin(rows, parts, k); y < end && acc.exact; ++y) row_terms(y, acc);
  });
  exact_total total;
  for (int64_t k = 0; k < parts; ++k) total.add_total(part_totals[k]);
  return total;
}

// Smallest band of terms worth a thread of its own (measured: the 8-bit
// kernels sum some 20 thousand million terms a second in the caches).
constexpr int64_t exact_sum_min_terms = int64_t(1) << 23;

}  // namespace rastix

#endif  // RASTIX_SUMS_HPP
