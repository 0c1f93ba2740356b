// kernels/extract.cpp -- bilinear extraction of a rectangle under an
// affine transform, compiled for each target.  One row loop per pixel
// type; the row terms of the transform are hoisted, and the clamping,
// interpolation and rounding are made in double precision in one fixed
// order, so every path gives the same bits.
#include "extract.hpp"

#include "pixel.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "begin_kernels.hpp"

namespace rastix::extract {
namespace {


// One source axis: the two neighbouring columns (or rows) of position X
// and the weight F of the second.  Positions below the first centre, and
// positions that are not numbers, take the first column; positions at or
// beyond the last centre take the last one.
inline void axis_neighbours(double x, double last, int64_t n, int64_t &k0, int64_t &k1, double &f) {
  if (!(x >= 0.0)) {
    k0 = k1 = 0;
    f = 1.0;
  } else if (x >= last) {
    k0 = k1 = n - 1;
    f = 1.0;
  } else {
    k0 = int64_t(x);
    k1 = k0 + 1;
    f = x - double(k0);
  }
}

inline double bilinear(double fx, double fy, double lt, double lb, double rt, double rb) {
  const double gx = 1.0 - fx, gy = 1.0 - fy;
  return gx * (gy * lt + fy * lb) + fx * (gy * rt + fy * rb);
}

// The interpolated value V stored in pixel type T: rounded half upward for
// the integers (V never leaves the range of types up to 32 bits, and is
// saturated for the 64-bit ones), rounded to nearest for float.
template <class T>
inline T store_sample(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return T(v);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    const double r = v + 0.5;
    return r >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(r);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    const double r = std::floor(v + 0.5);
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(r);
  } else if constexpr (std::is_unsigned_v<T>) {
    return T(int64_t(v + 0.5));  // v >= 0: truncation is the floor
  } else {
    const double r = v + 0.5;
    int64_t t = int64_t(r);
    if (double(t) > r) --t;  // the floor, without a call into the C library
    return T(t);
  }
}

// Destination pixel of source position (X, Y).
template <class T>
inline T sample_at(const extract_job &job, double xlast, double ylast, double x, double y) {
  const T *src = static_cast<const T *>(job.src);
  int64_t x0, x1, y0, y1;
  double fx, fy;
  axis_neighbours(x, xlast, job.src_width, x0, x1, fx);
  axis_neighbours(y, ylast, job.src_height, y0, y1, fy);
  const T *top = src + y0 * job.src_stride, *bottom = src + y1 * job.src_stride;
  return store_sample<T>(
      bilinear(fx, fy, double(top[x0]), double(bottom[x0]), double(top[x1]), double(bottom[x1])));
}

// Destination pixels I0 to I1 - 1 of row J.
template <class T>
inline void extract_span(const extract_job &job, int64_t j, int64_t i0, int64_t i1) {
  const double *c = job.c;
  const double xlast = double(job.src_width - 1), ylast = double(job.src_height - 1);
  T *dst = static_cast<T *>(job.dst) + j * job.dst_stride;
  const double dj = double(j);
  const double xrow = c[0] + c[2] * dj, yrow = c[3] + c[5] * dj;
  for (int64_t i = i0; i < i1; ++i) {
    const double di = double(i);
    dst[i] = sample_at<T>(job, xlast, ylast, c[1] * di + xrow, c[4] * di + yrow);
  }
}

#if RASTIX_SIMD_HAS_AVX2
// ---------------------------------------------------------------- AVX2
// Four destination pixels at a time, with the very operations of the plain
// loop in the same order (no fused multiply-add), so the results are the
// same bits.  Source indices are computed in 32-bit lanes.  When all four
// positions lie inside the source, each pair of horizontal neighbours is
// fetched by one load; otherwise the clamped neighbours one by one.

// The neighbours K0, K1 (as 32-bit integers) and the weight F of the
// second, for four positions X on an axis whose last centre is LAST.
inline void axis_neighbours4(__m256d x, __m256d last, __m128i &k0,
                                                             __m128i &k1, __m256d &f) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d ge0 = _mm256_cmp_pd(x, zero, _CMP_GE_OQ);  // false for NaN
  const __m256d high = _mm256_cmp_pd(x, last, _CMP_GE_OQ);
  const __m256d inside = _mm256_andnot_pd(high, ge0);
  const __m256d kd = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_and_pd(x, inside)));
  f = _mm256_blendv_pd(one, _mm256_sub_pd(x, kd), inside);
  const __m256d edge = _mm256_and_pd(high, last);  // the last centre, or 0
  k0 = _mm256_cvttpd_epi32(_mm256_blendv_pd(edge, kd, inside));
  k1 = _mm256_cvttpd_epi32(_mm256_blendv_pd(edge, _mm256_add_pd(kd, one), inside));
}

// Four pixels of type T at element indices IDX, as doubles.  Plain loads:
// on the processors measured they beat the gather instructions.
template <class T>
inline __m256d load4(const T *src, __m128i idx) {
  alignas(16) int32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(k), idx);
  if constexpr (std::is_same_v<T, double>) {
    return _mm256_setr_pd(src[k[0]], src[k[1]], src[k[2]], src[k[3]]);
  } else if constexpr (std::is_same_v<T, float>) {
    return _mm256_cvtps_pd(_mm_setr_ps(src[k[0]], src[k[1]], src[k[2]], src[k[3]]));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    // Unsigned: shifted into the signed range, converted, shifted back.
    const __m128i v =
        _mm_setr_epi32(int32_t(src[k[0]] ^ 0x80000000u), int32_t(src[k[1]] ^ 0x80000000u),
                       int32_t(src[k[2]] ^ 0x80000000u), int32_t(src[k[3]] ^ 0x80000000u));
    return _mm256_add_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(2147483648.0));
  } else {
    return _mm256_cvtepi32_pd(_mm_setr_epi32(src[k[0]], src[k[1]], src[k[2]], src[k[3]]));
  }
}

// The pixels at element indices K and K + 1, four of each, as doubles
// (LEFT and RIGHT): one load for each pair of neighbours.
template <class T>
inline void load_pairs4(const T *src, __m128i idx, __m256d &left,
                                                        __m256d &right) {
  alignas(16) int32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(k), idx);
  if constexpr (std::is_same_v<T, double>) {
    const __m256d p02 = _mm256_setr_m128d(_mm_loadu_pd(src + k[0]), _mm_loadu_pd(src + k[2]));
    const __m256d p13 = _mm256_setr_m128d(_mm_loadu_pd(src + k[1]), _mm_loadu_pd(src + k[3]));
    left = _mm256_unpacklo_pd(p02, p13);
    right = _mm256_unpackhi_pd(p02, p13);
  } else if constexpr (sizeof(T) == 4) {
    int64_t p0, p1, p2, p3;  // no loop: it would be kept, and stall on the stack
    std::memcpy(&p0, src + k[0], 8);
    std::memcpy(&p1, src + k[1], 8);
    std::memcpy(&p2, src + k[2], 8);
    std::memcpy(&p3, src + k[3], 8);
    const __m256i v = _mm256_permutevar8x32_epi32(_mm256_setr_epi64x(p0, p1, p2, p3),
                                                  _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    if constexpr (std::is_same_v<T, float>) {
      left = _mm256_cvtps_pd(_mm_castsi128_ps(lo));
      right = _mm256_cvtps_pd(_mm_castsi128_ps(hi));
    } else if constexpr (std::is_signed_v<T>) {
      left = _mm256_cvtepi32_pd(lo);
      right = _mm256_cvtepi32_pd(hi);
    } else {
      const __m128i flip = _mm_set1_epi32(int(0x80000000u));
      const __m256d shift = _mm256_set1_pd(2147483648.0);
      left = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(lo, flip)), shift);
      right = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(hi, flip)), shift);
    }
  } else {
    // 8- or 16-bit pixels: each pair is one 16- or 32-bit word.
    using word_t = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    word_t w0, w1, w2, w3;
    std::memcpy(&w0, src + k[0], sizeof(word_t));
    std::memcpy(&w1, src + k[1], sizeof(word_t));
    std::memcpy(&w2, src + k[2], sizeof(word_t));
    std::memcpy(&w3, src + k[3], sizeof(word_t));
    constexpr int bits = 8 * int(sizeof(T));
    const __m128i v = _mm_setr_epi32(int32_t(w0), int32_t(w1), int32_t(w2), int32_t(w3));
    __m128i lo, hi;
    if constexpr (std::is_signed_v<T>) {
      lo = _mm_srai_epi32(_mm_slli_epi32(v, 32 - bits), 32 - bits);
      hi = sizeof(T) == 2 ? _mm_srai_epi32(v, bits)
                          : _mm_srai_epi32(_mm_slli_epi32(v, 16), 32 - bits);
    } else {
      lo = _mm_and_si128(v, _mm_set1_epi32((1 << bits) - 1));
      hi = _mm_srli_epi32(v, bits);
    }
    left = _mm256_cvtepi32_pd(lo);
    right = _mm256_cvtepi32_pd(hi);
  }
}

// Stores four samples V as pixels of type T, rounded as store_sample does.
template <class T>
inline void store4(T *dst, __m256d v) {
  if constexpr (std::is_same_v<T, double>) {
    _mm256_storeu_pd(dst, v);
  } else if constexpr (std::is_same_v<T, float>) {
    _mm_storeu_ps(dst, _mm256_cvtpd_ps(v));
  } else {
    __m256d r = _mm256_floor_pd(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
    if constexpr (std::is_same_v<T, uint32_t>) r = _mm256_sub_pd(r, _mm256_set1_pd(2147483648.0));
    __m128i n = _mm256_cvttpd_epi32(r);
    if constexpr (sizeof(T) == 4) {
      if constexpr (std::is_same_v<T, uint32_t>)
        n = _mm_xor_si128(n, _mm_set1_epi32(int(0x80000000u)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), n);
    } else if constexpr (sizeof(T) == 2) {
      n = std::is_signed_v<T> ? _mm_packs_epi32(n, n) : _mm_packus_epi32(n, n);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), n);
    } else {
      n = _mm_packs_epi32(n, n);  // every value fits 16 bits
      n = std::is_signed_v<T> ? _mm_packs_epi16(n, n) : _mm_packus_epi16(n, n);
      const int32_t four = _mm_cvtsi128_si32(n);
      std::memcpy(dst, &four, 4);
    }
  }
}

// Destination pixels I0 to I1 - 1 of row J, four at a time.
template <class T>
void extract_span_avx2(const extract_job &job, int64_t j,
                                                       int64_t i0, int64_t i1) {
  const T *src = static_cast<const T *>(job.src);
  const double *c = job.c;
  const __m256d xlast = _mm256_set1_pd(double(job.src_width - 1));
  const __m256d ylast = _mm256_set1_pd(double(job.src_height - 1));
  const __m256d c1 = _mm256_set1_pd(c[1]), c4 = _mm256_set1_pd(c[4]);
  const __m128i stride = _mm_set1_epi32(int(job.src_stride));
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), step = _mm256_set1_pd(4.0);
  T *dst = static_cast<T *>(job.dst) + j * job.dst_stride;
  const double dj = double(j);
  const __m256d xrow = _mm256_set1_pd(c[0] + c[2] * dj), yrow = _mm256_set1_pd(c[3] + c[5] * dj);
  // Exact integers: the same doubles as double(i).
  __m256d di = _mm256_add_pd(_mm256_set1_pd(double(i0)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
  int64_t i = i0;
  for (; i + 4 <= i1; i += 4, di = _mm256_add_pd(di, step)) {
    const __m256d x = _mm256_add_pd(_mm256_mul_pd(c1, di), xrow);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(c4, di), yrow);
    __m256d fx, fy, lt, lb, rt, rb;
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, xlast, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(y, zero, _CMP_GE_OQ), _mm256_cmp_pd(y, ylast, _CMP_LT_OQ)));
    if (_mm256_movemask_pd(inside) == 0xf) {
      // All four inside the source, the usual case: the right and bottom
      // neighbours are the next column and row.
      const __m128i x0 = _mm256_cvttpd_epi32(x), y0 = _mm256_cvttpd_epi32(y);
      fx = _mm256_sub_pd(x, _mm256_cvtepi32_pd(x0));
      fy = _mm256_sub_pd(y, _mm256_cvtepi32_pd(y0));
      const __m128i k = _mm_add_epi32(_mm_mullo_epi32(y0, stride), x0);
      load_pairs4(src, k, lt, rt);
      load_pairs4(src, _mm_add_epi32(k, stride), lb, rb);
    } else {
      __m128i x0, x1, y0, y1;
      axis_neighbours4(x, xlast, x0, x1, fx);
      axis_neighbours4(y, ylast, y0, y1, fy);
      const __m128i top = _mm_mullo_epi32(y0, stride), bottom = _mm_mullo_epi32(y1, stride);
      lt = load4(src, _mm_add_epi32(top, x0));
      lb = load4(src, _mm_add_epi32(bottom, x0));
      rt = load4(src, _mm_add_epi32(top, x1));
      rb = load4(src, _mm_add_epi32(bottom, x1));
    }
    const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
    const __m256d left = _mm256_add_pd(_mm256_mul_pd(gy, lt), _mm256_mul_pd(fy, lb));
    const __m256d right = _mm256_add_pd(_mm256_mul_pd(gy, rt), _mm256_mul_pd(fy, rb));
    store4(dst + i, _mm256_add_pd(_mm256_mul_pd(gx, left), _mm256_mul_pd(fx, right)));
  }
  if (i < i1) extract_span<T>(job, j, i, i1);
}

#else
// ---------------------------------------------------------------- generic
// Four destination pixels at a time in the generic vectors of the target,
// with the operations of the plain loop in the same order: the positions,
// their neighbours and weights and the interpolation in vector lanes, the
// pixels loaded and the samples stored one lane at a time.  A group with a
// position outside the source goes through the plain loop.
template <class T>
void extract_span_vector(const extract_job &job, int64_t j, int64_t i0, int64_t i1) {
  using D = simd::vec<double, 4>;
  using I = simd::vec<int64_t, 4>;
  const T *src = static_cast<const T *>(job.src);
  const double *c = job.c;
  const int64_t stride = job.src_stride;
  const D xlast = simd::splat<D>(double(job.src_width - 1));
  const D ylast = simd::splat<D>(double(job.src_height - 1));
  const D c1 = simd::splat<D>(c[1]), c4 = simd::splat<D>(c[4]);
  const D zero = simd::splat<D>(0.0), one = simd::splat<D>(1.0);
  T *dst = static_cast<T *>(job.dst) + j * job.dst_stride;
  const double dj = double(j);
  const D xrow = simd::splat<D>(c[0] + c[2] * dj), yrow = simd::splat<D>(c[3] + c[5] * dj);
  int64_t i = i0;
  for (; i + 4 <= i1; i += 4) {
    const double di = double(i);
    const D dis = {di, di + 1.0, di + 2.0, di + 3.0};  // exact integers, as double(i)
    const D x = c1 * dis + xrow, y = c4 * dis + yrow;
    const I inside = (x >= zero) & (x < xlast) & (y >= zero) & (y < ylast);
    if (!(inside[0] & inside[1] & inside[2] & inside[3])) {
      extract_span<T>(job, j, i, i + 4);
      continue;
    }
    // All four inside the source: the right and bottom neighbours are the
    // next column and row.
    const I x0 = __builtin_convertvector(x, I), y0 = __builtin_convertvector(y, I);
    const D fx = x - __builtin_convertvector(x0, D), fy = y - __builtin_convertvector(y0, D);
    const I k = y0 * stride + x0;
    D lt, lb, rt, rb;
    for (int l = 0; l < 4; ++l) {
      const T *top = src + k[l];
      lt[l] = double(top[0]);
      rt[l] = double(top[1]);
      lb[l] = double(top[stride]);
      rb[l] = double(top[stride + 1]);
    }
    const D gx = one - fx, gy = one - fy;
    const D v = gx * (gy * lt + fy * lb) + fx * (gy * rt + fy * rb);
    for (int l = 0; l < 4; ++l) dst[i + l] = store_sample<T>(v[l]);
  }
  if (i < i1) extract_span<T>(job, j, i, i1);
}
#endif

// Whether the AVX2 loop serves this job: the type converts to double in
// vector lanes (all but the 64-bit integers) and every source index fits
// 32 bits.
template <class T>
bool avx2_serves(const extract_job &job) {
  if constexpr ((std::is_integral_v<T> && sizeof(T) == 8) || !RASTIX_SIMD_HAS_AVX2) {
    (void)job;
    return false;
  } else {
    const int64_t span = (job.src_height - 1) * job.src_stride + job.src_width;
    return job.src_stride <= INT32_MAX && job.src_height <= INT32_MAX && span <= INT32_MAX;
  }
}

template <class T>
void extract_rows(const extract_job &job) {
#if RASTIX_SIMD_HAS_AVX2
  const bool vector = avx2_serves<T>(job);
  for (int64_t j = job.row_begin; j < job.row_end; ++j) {
    if constexpr (!(std::is_integral_v<T> && sizeof(T) == 8)) {
      if (vector) {
        extract_span_avx2<T>(job, j, 0, job.dst_width);
        continue;
      }
    }
    extract_span<T>(job, j, 0, job.dst_width);
  }
#else
  for (int64_t j = job.row_begin; j < job.row_end; ++j)
    extract_span_vector<T>(job, j, 0, job.dst_width);
#endif
}

}  // namespace

template <>
extract_fn kernel_for<simd::this_target>(int32_t type) {
  static constexpr auto table = simd::table_by_type(
      scalar_types{}, [](auto t) { return &extract_rows<typename decltype(t)::type>; });
  return table[size_t(type - 1)];
}

}  // namespace rastix::extract

#include "end_kernels.hpp"
