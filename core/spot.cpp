// spot.cpp -- detection of small bright spots: a 3x3 weighted smoothing
// followed by a test of each smoothed value against a threshold and
// against its side and corner neighbours.
//
// The work is done one row at a time in a rolling buffer of three smoothed
// rows.  The typed loops are written once over a "lane" type V, which is
// either the working precision W itself (one pixel at a time) or a vector
// of W (GCC vector extensions), so the vector loop and its scalar tail run
// the very same operations in the very same order: results are identical
// bit for bit whatever the vector width.  The same loops are compiled twice,
// for the SSE2 baseline and for AVX2, the latter chosen at run time.
#include "spot.hpp"

#include "pixel.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

// The vector helpers are inlined into their callers: no vector crosses a
// call, so the ABI of passing wide vectors does not matter.

#pragma GCC diagnostic ignored "-Wpsabi"

namespace rastix {
namespace {

// Working precision: double for the 64-bit types and for double pixels,
// single for the others.
template <class T>
using work_t = std::conditional_t<sizeof(T) == 8, double, float>;

template <class E, int N> struct vector_of {
  typedef E type __attribute__((vector_size(N * sizeof(E))));
};
template <class E, int N>
using vec_t = typename vector_of<E, N>::type;

template <class V, bool = std::is_arithmetic_v<V>> struct lane_traits {  // a scalar
  using elem = V;
  static constexpr int lanes = 1;
};
template <class V> struct lane_traits<V, false> {  // a vector
  using elem = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<V>()[0])>>;
  static constexpr int lanes = sizeof(V) / sizeof(elem);
};

// The value(s) of P[0..lanes), each converted on its own to W.
template <class V, class T>
inline V load_as(const T *p) {
  constexpr int n = lane_traits<V>::lanes;
  if constexpr (n == 1) {
    return V(*p);
  } else {
    vec_t<T, n> t;
    std::memcpy(&t, p, sizeof t);
    if constexpr (std::is_integral_v<T> && sizeof(T) < 4) {
      // Widening to 32 bits first is exact and turns into one instruction;
      // the direct conversion of bytes goes one lane at a time.
      return __builtin_convertvector(__builtin_convertvector(t, vec_t<int32_t, n>), V);
    } else {
      return __builtin_convertvector(t, V);
    }
  }
}

template <class V>
inline V broadcast(typename lane_traits<V>::elem w) {
  if constexpr (lane_traits<V>::lanes == 1) {
    return w;
  } else {
    return V{} + w;
  }
}

// N if N is the larger, else M: a NaN N is passed over, so a running
// maximum started at -inf never becomes NaN.  (This is the x86 max
// instruction with the running value second.)
template <class V>
inline V keep_max(V n, V m) {
  return n > m ? n : m;
}

template <class W> struct params {
  W centre, side, corner, threshold, side_margin, corner_margin;
};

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

// Smoothed value(s) at columns x .. x+lanes-1, all strictly inside the row.
template <class V, bool Above, bool Below, class T, class W>
inline V smooth_inner(const T *above, const T *row, const T *below, int64_t x,
                      const params<W> &p) {
  const V vl = vertical<V, Above, Below>(above, below, x - 1);
  const V vc = vertical<V, Above, Below>(above, below, x);
  const V vr = vertical<V, Above, Below>(above, below, x + 1);
  const V side = (load_as<V>(row + x - 1) + vc) + load_as<V>(row + x + 1);
  const V corner = vl + vr;
  return (broadcast<V>(p.centre) * load_as<V>(row + x) + broadcast<V>(p.side) * side) +
         broadcast<V>(p.corner) * corner;
}

// Smoothed row of ROW (with the rows ABOVE and BELOW where they exist) into
// OUT; WIDTH >= 3.
template <int N, bool Above, bool Below, class T, class W>
inline void smooth_row(const T *above, const T *row, const T *below, int64_t width,
                       const params<W> &p, W *out) {
  using V = vec_t<W, N>;
  const int64_t last = width - 1;
  {  // first column: the x-1 terms are left out
    const W side = vertical<W, Above, Below>(above, below, 0) + W(row[1]);
    const W corner = vertical<W, Above, Below>(above, below, 1);
    out[0] = (p.centre * W(row[0]) + p.side * side) + p.corner * corner;
  }
  int64_t x = 1;
  for (; x + N <= last; x += N) {
    const V s = smooth_inner<V, Above, Below>(above, row, below, x, p);
    std::memcpy(out + x, &s, sizeof s);
  }
  for (; x < last; ++x) out[x] = smooth_inner<W, Above, Below>(above, row, below, x, p);
  {  // last column: the x+1 terms are left out
    const W side = W(row[last - 1]) + vertical<W, Above, Below>(above, below, last);
    const W corner = vertical<W, Above, Below>(above, below, last - 1);
    out[last] = (p.centre * W(row[last]) + p.side * side) + p.corner * corner;
  }
}

// The spot test of the smoothed value(s) at columns x .. x+lanes-1 of CUR;
// lanes are all-ones where a spot is found.
template <class V, class W>
inline auto spot_test(const W *prev, const W *cur, const W *next, int64_t x,
                      const params<W> &p) {
  const V v = load_as<V>(cur + x);
  V side = broadcast<V>(-std::numeric_limits<W>::infinity());
  side = keep_max(load_as<V>(cur + x - 1), side);
  side = keep_max(load_as<V>(cur + x + 1), side);
  side = keep_max(load_as<V>(prev + x), side);
  side = keep_max(load_as<V>(next + x), side);
  V corner = broadcast<V>(-std::numeric_limits<W>::infinity());
  corner = keep_max(load_as<V>(prev + x - 1), corner);
  corner = keep_max(load_as<V>(prev + x + 1), corner);
  corner = keep_max(load_as<V>(next + x - 1), corner);
  corner = keep_max(load_as<V>(next + x + 1), corner);
  return (v > broadcast<V>(p.threshold)) & (v > broadcast<V>(p.side_margin) + side) &
         (v > broadcast<V>(p.corner_margin) + corner);
}

// Tests the inner pixels of one row, writes its WIDTH flags and returns the
// number of spots.
template <int N, class W>
inline int64_t test_row(const W *prev, const W *cur, const W *next, int64_t width,
                        const params<W> &p, int32_t *flags) {
  using V = vec_t<W, N>;
  using I = vec_t<int32_t, N>;
  const int64_t last = width - 1;
  I counts = I{};
  int64_t count = 0;
  flags[0] = 0;
  int64_t x = 1;
  for (; x + N <= last; x += N) {
    // A lane of the test is 0 or -1 in an integer of W's size.
    const I f = -__builtin_convertvector(spot_test<V>(prev, cur, next, x, p), I);
    counts += f;
    std::memcpy(flags + x, &f, sizeof f);
  }
  for (; x < last; ++x) {
    const int32_t f = spot_test<W>(prev, cur, next, x, p) ? 1 : 0;
    count += f;
    flags[x] = f;
  }
  flags[last] = 0;
  for (int i = 0; i < N; ++i) count += counts[i];
  return count;
}

// The row scheme over an image of at least 3 x 3 pixels; returns the count.
// The border rows of FLAGS are written here, so every flag is stored once.
template <int N, class T, class W = work_t<T>>
inline int64_t detect_rows(const T *src, int64_t width, int32_t height, const params<W> &p,
                           int32_t *flags, W *work) {
  W *prev = work, *cur = work + width, *next = work + 2 * width;
  smooth_row<N, false, true>(static_cast<const T *>(nullptr), src, src + width, width, p, prev);
  smooth_row<N, true, true>(src, src + width, src + 2 * width, width, p, cur);
  std::memset(flags, 0, sizeof(int32_t) * width);
  int64_t count = 0;
  for (int32_t y = 1; y <= height - 2; ++y) {
    const T *row = src + int64_t(y + 1) * width;
    if (y + 2 <= height - 1) {
      smooth_row<N, true, true>(row - width, row, row + width, width, p, next);
    } else {
      smooth_row<N, true, false>(row - width, row, static_cast<const T *>(nullptr), width, p, next);
    }
    count += test_row<N>(prev, cur, next, width, p, flags + int64_t(y) * width);
    W *const old = prev;
    prev = cur;
    cur = next;
    next = old;
  }
  std::memset(flags + int64_t(height - 1) * width, 0, sizeof(int32_t) * width);
  return count;
}

template <class T, class W = work_t<T>>
int64_t detect_baseline(const T *src, int64_t width, int32_t height, const params<W> &p,
                        int32_t *flags, W *work) {
  return detect_rows<16 / sizeof(W)>(src, width, height, p, flags, work);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loops with 32-byte vectors, everything inlined into this one
// function so that all of it is compiled for AVX2 (but no FMA: the products
// and sums stay separately rounded).
template <class T, class W = work_t<T>>
__attribute__((target("avx2"), flatten)) int64_t detect_avx2(const T *src, int64_t width,
                                                             int32_t height, const params<W> &p,
                                                             int32_t *flags, W *work) {
  return detect_rows<32 / sizeof(W)>(src, width, height, p, flags, work);
}
#endif

bool baseline_only = false;

bool use_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool have = __builtin_cpu_supports("avx2");
  return have && !baseline_only;
#else
  return false;
#endif
}

template <class T, class W = work_t<T>>
int64_t detect(const void *src, int64_t width, int32_t height, int32_t *flags, const double *q,
               void *work) {
  // Parameters are rounded to W once, before any arithmetic.
  const params<W> p = {W(q[0]), W(q[1]), W(q[2]), W(q[3]), W(q[4]), W(q[5])};
  const T *pixels = static_cast<const T *>(src);
  W *rows = static_cast<W *>(work);
#if defined(__x86_64__) || defined(__i386__)
  if (use_avx2()) return detect_avx2<T>(pixels, width, height, p, flags, rows);
#endif
  return detect_baseline<T>(pixels, width, height, p, flags, rows);
}

}  // namespace

namespace spot_testing {
void use_baseline(bool yes) { baseline_only = yes; }
bool wide_path_available() {
  const bool saved = baseline_only;
  baseline_only = false;
  const bool wide = use_avx2();
  baseline_only = saved;
  return wide;
}
}  // namespace spot_testing
}  // namespace rastix



using namespace rastix;

extern "C" RASTIX_API int img_detect_spot(const void *src, int32_t type, int32_t width,
                                          int64_t height, int32_t *flags, int64_t *count,
                                          double centre_weight, double side_weight,
                                          double corner_weight, double threshold,
                                          double side_margin, double corner_margin, void *work) {
  int err = 0;
  if (flags == nullptr || src == nullptr || work == nullptr) {
    err = EFAULT;
  } else if (height <= 0 || height > INT32_MAX || width <= 0) {
    err = EINVAL;  // the row loop counts in 32 bits
  } else if (uint64_t(width) * uint64_t(height) > SIZE_MAX / sizeof(double)) {
    err = EINVAL;  // the byte count of the image would not fit in size_t
  }
  if (err == 0) {
    std::memset(flags, 0, sizeof(int32_t) * size_t(width) * size_t(height));
    if (!scalar_pixel_type(type)) err = EINVAL;
  }
  if (err != 0) {
    if (count != nullptr) *count = -1;
    errno = err;
    return -1;
  }
  int64_t n = 0;
  if (width >= 3 && height >= 3) {
    fp_trap_guard guard;
    const double q[6] = {centre_weight, side_weight, corner_weight,
                         threshold,     side_margin, corner_margin};
    n = dispatch_scalar(type, [&](auto tag) {
      using T = typename decltype(tag)::type;
      return detect<T>(src, width, int32_t(height), flags, q, work);
    });
  }
  if (count != nullptr) *count = n;
  return 0;
}
