// kernels/spot.cpp -- the row loops of spot detection, in vectors of the
// target they are compiled for.
//
// The work is done one row at a time in a rolling buffer of three smoothed
// rows.  The typed loops are written once over a "lane" type V, which is
// either the working precision W itself (one pixel at a time) or a vector
// of W, so the vector loop and its scalar tail run the very same
// operations in the very same order: results are identical bit for bit
// whatever the vector width.  No fused multiply-adds.
#include "spot.hpp"

#include "pixel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "begin_kernels.hpp"

namespace rastix::spot {
namespace {

// Working precision: double for the 64-bit types and for double pixels,
// single for the others.
template <class T>
using work_t = std::conditional_t<sizeof(T) == 8, double, float>;

template <class E, int N>
using vec_t = simd::vec<E, N>;

template <class V, bool = std::is_arithmetic_v<V>> struct lane_traits {  // a scalar
  using elem = V;
  static constexpr int lanes = 1;
};
template <class V> struct lane_traits<V, false> {  // a vector
  using elem = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<V>()[0])>>;
  static constexpr int lanes = sizeof(V) / sizeof(elem);
};

// Small integers widened to 32-bit lanes, exactly.  On x86 the compiler's
// generic vector conversion of bytes goes one lane at a time, so these are
// spelt out there: the 4-lane forms are SSE2, the 8-lane forms AVX2, the
// 16-lane forms AVX-512.
template <int N> using lanes_tag = std::integral_constant<int, N>;

#if RASTIX_KERNELS_X86

inline __m128i low_bytes(const void *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtsi32_si128(v);
}
inline __m128i widen(const uint8_t *p, lanes_tag<4>) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(low_bytes(p), zero), zero);
}
inline __m128i widen(const int8_t *p, lanes_tag<4>) {
  const __m128i x = low_bytes(p);
  return _mm_srai_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(x, x), _mm_unpacklo_epi8(x, x)), 24);
}
inline __m128i widen(const uint16_t *p, lanes_tag<4>) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                            _mm_setzero_si128());
}
inline __m128i widen(const int16_t *p, lanes_tag<4>) {
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}
#if RASTIX_SIMD_HAS_AVX2
inline __m256i widen(const uint8_t *p, lanes_tag<8>) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i widen(const int8_t *p, lanes_tag<8>) {
  return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i widen(const uint16_t *p, lanes_tag<8>) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i widen(const int16_t *p, lanes_tag<8>) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
#endif
#if RASTIX_SIMD_HAS_AVX512
inline __m512i widen(const uint8_t *p, lanes_tag<16>) {
  return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
inline __m512i widen(const int8_t *p, lanes_tag<16>) {
  return _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
inline __m512i widen(const uint16_t *p, lanes_tag<16>) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}
inline __m512i widen(const int16_t *p, lanes_tag<16>) {
  return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}
#endif
#else
template <class T, int N>
inline vec_t<int32_t, N> widen(const T *p, lanes_tag<N>) {
  return __builtin_convertvector(simd::load<vec_t<T, N>>(p), vec_t<int32_t, N>);
}
#endif

// Stores an 8- to 64-byte vector to memory aligned to its size, past the
// caches: a large flag image is written once and read later, if at all.
// Elsewhere than on x86, a plain store.
#if RASTIX_KERNELS_X86
inline void stream(int32_t *p, vec_t<int32_t, 2> v) {
  long long bits;
  std::memcpy(&bits, &v, sizeof bits);
  _mm_stream_si64(reinterpret_cast<long long *>(p), bits);
}
inline void stream(int32_t *p, vec_t<int32_t, 4> v) {
  _mm_stream_si128(reinterpret_cast<__m128i *>(p), reinterpret_cast<__m128i &>(v));
}
#if RASTIX_SIMD_HAS_AVX2
inline void stream(int32_t *p, vec_t<int32_t, 8> v) {
  _mm256_stream_si256(reinterpret_cast<__m256i *>(p), reinterpret_cast<__m256i &>(v));
}
#endif
#if RASTIX_SIMD_HAS_AVX512
inline void stream(int32_t *p, vec_t<int32_t, 16> v) {
  _mm512_stream_si512(reinterpret_cast<__m512i *>(p), reinterpret_cast<__m512i &>(v));
}
#endif
inline void stream_fence() { _mm_sfence(); }
#else
template <class V>
inline void stream(int32_t *p, V v) {
  simd::store(p, v);
}
inline void stream_fence() {}
#endif

// The value(s) of P[0..lanes), each converted on its own to W.
template <class V, class T>
inline V load_as(const T *p) {
  constexpr int n = lane_traits<V>::lanes;
  if constexpr (n == 1) {
    return V(*p);
  } else if constexpr (std::is_integral_v<T> && sizeof(T) < 4) {
    const auto wide = widen(p, lanes_tag<n>{});  // exact; then 32-bit to W
    vec_t<int32_t, n> w;
    std::memcpy(&w, &wide, sizeof w);
    return __builtin_convertvector(w, V);
  } else {
    vec_t<T, n> t;
    std::memcpy(&t, p, sizeof t);
    return __builtin_convertvector(t, V);
  }
}

template <class V>
inline V broadcast(typename lane_traits<V>::elem w) {
  if constexpr (lane_traits<V>::lanes == 1) {
    return w;
  } else {
    V v;
    for (int i = 0; i < lane_traits<V>::lanes; ++i) v[i] = w;
    return v;
  }
}

// The larger of A and B, for values that are never NaN.
template <class V>
inline V larger(V a, V b) {
  return a > b ? a : b;
}

// What the row buffers hold for a smoothed value S: S itself, or -inf for a
// NaN.  The spot test needs nothing else: a NaN value fails every strict
// comparison, as -inf does against any threshold, and a NaN neighbour drops
// out of a maximum, as -inf does.  So the maxima see no NaN and may be
// taken in any order.  For vectors this is the x86 max instruction, which
// returns its second operand when the first is NaN.
template <class V>
inline V stored(V s) {
  using W = typename lane_traits<V>::elem;
  const V minus_inf = broadcast<V>(-std::numeric_limits<W>::infinity());
  return s > minus_inf ? s : minus_inf;
}
#if RASTIX_KERNELS_X86
inline vec_t<float, 4> stored(vec_t<float, 4> s) {
  return vec_t<float, 4>(_mm_max_ps(__m128(s), _mm_set1_ps(-HUGE_VALF)));
}
inline vec_t<double, 2> stored(vec_t<double, 2> s) {
  return vec_t<double, 2>(_mm_max_pd(__m128d(s), _mm_set1_pd(-HUGE_VAL)));
}
#if RASTIX_SIMD_HAS_AVX2
inline vec_t<float, 8> stored(vec_t<float, 8> s) {
  return vec_t<float, 8>(_mm256_max_ps(__m256(s), _mm256_set1_ps(-HUGE_VALF)));
}
inline vec_t<double, 4> stored(vec_t<double, 4> s) {
  return vec_t<double, 4>(_mm256_max_pd(__m256d(s), _mm256_set1_pd(-HUGE_VAL)));
}
#endif
#endif

// The six parameters in the working precision W, or spread over the lanes
// of a vector of W (spread once per row, outside the loops).
template <class V> struct params {
  V centre, side, corner, threshold, side_margin, corner_margin;
};

template <class V, class W>
inline params<V> spread(const params<W> &p) {
  return {broadcast<V>(p.centre),    broadcast<V>(p.side),        broadcast<V>(p.corner),
          broadcast<V>(p.threshold), broadcast<V>(p.side_margin), broadcast<V>(p.corner_margin)};
}

// Sum of the vertical neighbours z(x, y-1) + z(x, y+1) of the pixels at
// column X, either term left out when its row is missing.
template <class V, bool Above, bool Below, class T>
inline V vertical(const T *above, const T *below, int64_t x) {
  if constexpr (Above && Below) {
    return load_as<V>(above + x) + load_as<V>(below + x);
  } else if constexpr (Above) {
    return load_as<V>(above + x);
  } else {
    return load_as<V>(below + x);
  }
}

template <class V, class W>
inline void store(W *p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Stored smoothed value(s) at columns x .. x+lanes-1, strictly inside the
// row, from the vertical sums at x-1, x and x+1 and the row's own pixels:
//   side   = (z(x-1) + vertical(x)) + z(x+1)
//   corner = vertical(x-1) + vertical(x+1)
template <class V, class T>
inline V smooth_inner(V vl, V vc, V vr, const T *row, int64_t x, const params<V> &p) {
  const V side = (load_as<V>(row + x - 1) + vc) + load_as<V>(row + x + 1);
  const V corner = vl + vr;
  return stored((p.centre * load_as<V>(row + x) + p.side * side) + p.corner * corner);
}

// Smoothed row of ROW (with the rows ABOVE and BELOW where they exist) into
// OUT; WIDTH >= 3.  OUT first receives the vertical sums of every column,
// each converted pixel then being read once more instead of three times,
// and they are replaced by the smoothed values in place.
template <int N, bool Above, bool Below, class T, class W>
inline void smooth_row(const T *above, const T *row, const T *below, const T *ahead,
                       int64_t width, const params<W> &p, W *out) {
  using V = vec_t<W, N>;
  int64_t x = 0;
  // AHEAD is the source row the next call will read first: it is fetched
  // into the caches meanwhile, where the hardware would wait for it.
  for (; x + N <= width; x += N) {
    __builtin_prefetch(ahead + x);
    store(out + x, vertical<V, Above, Below>(above, below, x));
  }
  for (; x < width; ++x) out[x] = vertical<W, Above, Below>(above, below, x);

  // The border columns, whose x-1 or x+1 terms are left out, from sums that
  // the inner columns are about to overwrite.
  const int64_t last = width - 1;
  const W first_s = stored((p.centre * W(row[0]) + p.side * (out[0] + W(row[1]))) +
                           p.corner * out[1]);
  const W last_s = stored((p.centre * W(row[last]) + p.side * (W(row[last - 1]) + out[last])) +
                          p.corner * out[last - 1]);
  // A block's values are stored only after the next block has read its
  // sums, one of which lies under the earlier block.
  const params<V> q = spread<V>(p);
  V pending{};
  int64_t pending_at = -1;
  for (x = 1; x + N <= last; x += N) {
    const V vl = load_as<V>(out + x - 1), vc = load_as<V>(out + x), vr = load_as<V>(out + x + 1);
    if (pending_at >= 0) store(out + pending_at, pending);
    pending = smooth_inner(vl, vc, vr, row, x, q);
    pending_at = x;
  }
  // The tail, fewer than N columns, from a copy of the sums it needs.
  W sums[N + 2];
  const int64_t tail = last - x;
  for (int64_t k = 0; k < tail + 2; ++k) sums[k] = out[x - 1 + k];
  if (pending_at >= 0) store(out + pending_at, pending);
  for (int64_t k = 0; k < tail; ++k)
    out[x + k] = smooth_inner(sums[k], sums[k + 1], sums[k + 2], row, x + k, p);
  out[0] = first_s;
  out[last] = last_s;
}

// PREV[x] becomes the larger of PREV[x] and NEXT[x], for every column: the
// test of a row needs the rows above and below only through that maximum.
template <int N, class W>
inline void vertical_max_row(W *prev, const W *next, int64_t width) {
  using V = vec_t<W, N>;
  int64_t x = 0;
  for (; x + N <= width; x += N)
    store(prev + x, larger(load_as<V>(prev + x), load_as<V>(next + x)));
  for (; x < width; ++x) prev[x] = larger(prev[x], next[x]);
}

// The spot test of the smoothed value(s) at columns x .. x+lanes-1 of CUR,
// VMAX holding the larger of the rows above and below; lanes are all-ones
// where a spot is found.  The side maximum is that of left, right and
// VMAX here; the corner maximum that of VMAX on either side.
template <class V, class W>
inline auto spot_test(const W *vmax, const W *cur, int64_t x, const params<V> &p) {
  const V v = load_as<V>(cur + x);
  const V side =
      larger(larger(load_as<V>(cur + x - 1), load_as<V>(cur + x + 1)), load_as<V>(vmax + x));
  const V corner = larger(load_as<V>(vmax + x - 1), load_as<V>(vmax + x + 1));
  return (v > p.threshold) & (v > p.side_margin + side) & (v > p.corner_margin + corner);
}

// Tests the inner pixels of one row, writes its WIDTH flags and returns the
// number of spots.  With STREAMING the flags bypass the caches; the vector
// stores are then aligned, the columns before the first aligned one going
// one at a time like the tail (the same test, so the same flags).
template <int N, class W>
inline int64_t test_row(const W *vmax, const W *cur, int64_t width, const params<W> &p,
                        int32_t *flags, bool streaming) {
  using I = vec_t<int32_t, N>;
  const int64_t last = width - 1;
  auto one = [&](int64_t x) {
    const int32_t f = spot_test<W>(vmax, cur, x, p) ? 1 : 0;
    flags[x] = f;
    return f;
  };
  int64_t count = 0;
  flags[0] = 0;
  int64_t x = 1;
  if (streaming) {
    const int64_t misaligned = int64_t(reinterpret_cast<uintptr_t>(flags + x) % sizeof(I));
    const int64_t head = misaligned == 0 ? 0 : int64_t(sizeof(I) - misaligned) / 4;
    for (const int64_t end = std::min(last, x + head); x < end; ++x) count += one(x);
  }
  const params<vec_t<W, N>> q = spread<vec_t<W, N>>(p);
  I counts = I{};
  for (; x + N <= last; x += N) {
    // A lane of the test is 0 or -1 in an integer of W's size.
    const I f = -__builtin_convertvector(spot_test<vec_t<W, N>>(vmax, cur, x, q), I);
    counts += f;
    if (streaming) {
      stream(flags + x, f);
    } else {
      store(flags + x, f);
    }
  }
  for (; x < last; ++x) count += one(x);
  flags[last] = 0;
  for (int i = 0; i < N; ++i) count += counts[i];
  return count;
}

constexpr int64_t streaming_bytes = int64_t(8) << 20;

// The row scheme over the rows Y_BEGIN .. Y_END - 1 of an image of at least
// 3 x 3 pixels (1 <= Y_BEGIN < Y_END <= HEIGHT - 1); returns their count.
// Every flag of those rows is stored once, and the zeros of the first
// (last) row when the range begins (ends) beside it.  A range smooths the
// two rows above its first one itself, so ranges are independent.
template <int N, class T, class W = work_t<T>>
inline int64_t detect_rows(const T *src, int64_t width, int32_t height, int32_t y_begin,
                           int32_t y_end, const params<W> q, int32_t *flags, W *work) {
  const params<W> p = q;  // a local copy: the stores through FLAGS cannot touch it
  // A flag image larger than the caches is streamed to memory: then no
  // cache line of it is read only to be overwritten.
  const bool streaming = sizeof(int32_t) * width * height >= streaming_bytes;
  W *prev = work, *cur = work + width, *next = work + 2 * width;
  const T *const none = nullptr;
  const T *const bottom = src + int64_t(height - 1) * width;
  const T *const first = src + int64_t(y_begin) * width;
  if (y_begin == 1) {
    smooth_row<N, false, true>(none, src, src + width, src + 2 * width, width, p, prev);
  } else {
    smooth_row<N, true, true>(first - 2 * width, first - width, first, first + width, width, p,
                              prev);
  }
  smooth_row<N, true, true>(first - width, first, first + width,
                            std::min(first + 2 * width, bottom), width, p, cur);
  if (y_begin == 1) std::memset(flags, 0, sizeof(int32_t) * width);
  int64_t count = 0;
  for (int32_t y = y_begin; y < y_end; ++y) {
    const T *row = src + int64_t(y + 1) * width;
    if (y + 2 <= height - 1) {
      const T *const ahead = y + 3 <= height - 1 ? row + 2 * width : bottom;
      smooth_row<N, true, true>(row - width, row, row + width, ahead, width, p, next);
    } else {
      smooth_row<N, true, false>(row - width, row, none, bottom, width, p, next);
    }
    vertical_max_row<N>(prev, next, width);  // PREV is not needed otherwise
    count += test_row<N>(prev, cur, width, p, flags + int64_t(y) * width, streaming);
    W *const old = prev;
    prev = cur;
    cur = next;
    next = old;
  }
  if (y_end == height - 1)
    std::memset(flags + int64_t(height - 1) * width, 0, sizeof(int32_t) * width);
  if (streaming) stream_fence();  // the streamed stores are seen before the return
  return count;
}

template <class T, class W = work_t<T>>
int64_t detect(const void *src, int64_t width, int32_t height, int32_t y_begin, int32_t y_end,
               int32_t *flags, const double *q, void *work) {
  // Parameters are rounded to W once, before any arithmetic.
  const params<W> p = {W(q[0]), W(q[1]), W(q[2]), W(q[3]), W(q[4]), W(q[5])};
  return detect_rows<simd::bytes / int(sizeof(W))>(static_cast<const T *>(src), width, height,
                                                   y_begin, y_end, p, flags,
                                                   static_cast<W *>(work));
}

}  // namespace

template <>
detect_fn kernel_for<simd::this_target>(int32_t type) {
  static constexpr auto table = simd::table_by_type(
      scalar_types{}, [](auto t) { return &detect<typename decltype(t)::type>; });
  return table[size_t(type - 1)];
}

}  // namespace rastix::spot

#include "end_kernels.hpp"
