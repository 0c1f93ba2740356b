// sums.hpp -- the two ways the L2 cost and the noise estimate take their
// sums of squares, to the same bits.  Not installed; not part of the C API.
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

#include <immintrin.h>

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
exact_total exact_rows_total(int64_t rows, int64_t terms_per_row, int64_t min_terms, F &&row_terms) {
  constexpr int64_t max_parts = 1024;
  exact_total parts_total[max_parts];
  const int64_t min_rows = terms_per_row >= min_terms ? 1 : (min_terms + terms_per_row - 1) / terms_per_row;
  int64_t parts = part_count(rows, min_rows);
  if (parts > max_parts) parts = max_parts;
  run_parts(parts, int(parts), [&](int64_t k, int) {
    exact_total &acc = parts_total[k];
    for (int64_t y = part_begin(rows, parts, k); y < part_begin(rows, parts, k + 1) && acc.exact; ++y)
      row_terms(y, acc);
  });
  exact_total total;
  for (int64_t k = 0; k < parts; ++k) total.add_total(parts_total[k]);
  return total;
}

// The sequential double sum itself is bound by the latency of one addition
// a term; the terms are computed two at a time in vector lanes, with the
// very operations of the scalar code, and added in order.

// Two consecutive real pixels at P as doubles (floats widen exactly).
inline __m128d load2(const float *p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}
inline __m128d load2(const double *p) { return _mm_loadu_pd(p); }

// SUM += the low lane of T, then SUM += its high lane.
inline void add_in_order(double &sum, __m128d t) {
  sum += _mm_cvtsd_f64(t);
  sum += _mm_cvtsd_f64(_mm_unpackhi_pd(t, t));
}

// For the AVX2 kernels: ACC64 plus the four pairs of 32-bit lanes of ACC32,
// zero-extended; and the sum of the four 64-bit lanes of ACC64.
__attribute__((target("avx2"))) inline __m256i add_lanes_32(__m256i acc64, __m256i acc32) {
  const __m256i zero = _mm256_setzero_si256();
  acc64 = _mm256_add_epi64(acc64, _mm256_unpacklo_epi32(acc32, zero));
  return _mm256_add_epi64(acc64, _mm256_unpackhi_epi32(acc32, zero));
}
__attribute__((target("avx2"))) inline uint64_t lane_total(__m256i acc64) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc64);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

namespace simd_testing {
// Set by the tests to run the portable paths on a processor that has AVX2.
inline bool avx2_off = false;
}  // namespace simd_testing

// Whether the AVX2 kernels run: the processor has them (asked once) and
// the tests have not turned them off.
inline bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !simd_testing::avx2_off;
}

}  // namespace rastix

#endif  // RASTIX_SUMS_HPP
