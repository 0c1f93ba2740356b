// vector_sums.hpp -- vector helpers of the L2 cost and noise kernels;
// included by those kernel sources after begin_kernels.hpp.
#ifndef RASTIX_KERNELS_VECTOR_SUMS_HPP
#define RASTIX_KERNELS_VECTOR_SUMS_HPP

#include <cstdint>

namespace rastix::sums {
namespace {

using double2 = simd::vec<double, 2>;

// The sequential double sum is bound by the latency of one addition a
// term; the terms are computed two at a time in vector lanes, with the
// very operations of the scalar code, and added in order.

// Two consecutive real pixels at P as doubles (floats widen exactly).
inline double2 load2(const float *p) {
  return __builtin_convertvector(simd::load<simd::vec<float, 2>>(p), double2);
}
inline double2 load2(const double *p) { return simd::load<double2>(p); }

// SUM += the low lane of T, then SUM += its high lane.
inline void add_in_order(double &sum, double2 t) {
  sum += t[0];
  sum += t[1];
}

// The sum of the lanes of a vector of 64-bit integers.
template <class V>
inline uint64_t lane_total(V acc) {
  uint64_t total = 0;
  for (int k = 0; k < int(sizeof(V) / 8); ++k) total += uint64_t(acc[k]);
  return total;
}

#if RASTIX_SIMD_HAS_AVX2
// ACC64 plus the four pairs of 32-bit lanes of ACC32, zero-extended; and
// the sum of the four 64-bit lanes of ACC64.
inline __m256i add_lanes_32(__m256i acc64, __m256i acc32) {
  const __m256i zero = _mm256_setzero_si256();
  acc64 = _mm256_add_epi64(acc64, _mm256_unpacklo_epi32(acc32, zero));
  return _mm256_add_epi64(acc64, _mm256_unpackhi_epi32(acc32, zero));
}
inline uint64_t lane_total(__m256i acc64) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc64);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
#endif

}  // namespace
}  // namespace rastix::sums

#endif  // RASTIX_KERNELS_VECTOR_SUMS_HPP
