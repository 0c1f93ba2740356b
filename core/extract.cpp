// extract.cpp -- inversion of affine transforms and bilinear extraction of
// a rectangle under an affine transform.  One row loop per pixel type; the
// row terms of the transform are hoisted, and the clamping, interpolation
// and rounding are made in double precision in one fixed order, so every
// path gives the same bits.
#include "pixel.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>

#include <immintrin.h>

namespace rastix {
namespace {

// What one extraction works on; the coefficients map destination
// positions to source positions, and SRC and DST point at the first pixel
// of their rectangles.
struct extract_job {
  const void *src;
  int64_t src_width, src_height, src_stride;
  void *dst;
  int64_t dst_width, dst_height, dst_stride;
  double c[6];
};

// One source axis: the two neighbouring columns (or rows) of position X
// and the weight F of the second.  Positions below the first centre, and
// positions that are not numbers, take the first column; positions at or
// beyond the last centre take the last one.
inline void axis_neighbours(double x, double last, int64_t n, int64_t &k0, int64_t &k1,
                            double &f) {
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
  return store_sample<T>(bilinear(fx, fy, double(top[x0]), double(bottom[x0]),
                                  double(top[x1]), double(bottom[x1])));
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

template <class T>
void extract_rows_plain(const extract_job &job) {
  for (int64_t j = 0; j < job.dst_height; ++j) extract_span<T>(job, j, 0, job.dst_width);
}

template <class T>
bool extract_rows_fast(const extract_job &) {
  return false;
}

template <class T>
void extract_rows(const extract_job &job) {
  if (extract_rows_fast<T>(job)) return;
  extract_rows_plain<T>(job);
}

using extract_fn = void (*)(const extract_job &);

template <class... T>
constexpr std::array<extract_fn, sizeof...(T)> extract_table(type_list<T...>) {
  return {&extract_rows<T>...};
}

constexpr auto kExtract = extract_table(scalar_types{});

}  // namespace
}  // namespace rastix

using namespace rastix;

extern "C" int img_inverse_linear_transform(const double *in, int64_t n, double *out) {
  if (n != 4 && n != 6) {
    errno = EINVAL;
    return -1;
  }
  fp_trap_guard guard;
  double a11, a12, a21, a22, t0 = 0.0, t1 = 0.0;
  if (n == 4) {
    a11 = in[0], a12 = in[1], a21 = in[2], a22 = in[3];
  } else {
    t0 = in[0], a11 = in[1], a12 = in[2], t1 = in[3], a21 = in[4], a22 = in[5];
  }
  double f = std::fabs(a11);
  for (double a : {a12, a21, a22})
    if (std::fabs(a) > f) f = std::fabs(a);
  if (f != 1.0) {
    if (f <= 0.0) {
      errno = ERANGE;
      return -1;
    }
    const double r = 1.0 / f;
    a11 *= r, a12 *= r, a21 *= r, a22 *= r;
  }
  const double p = a11 * a22, q12 = a12 * a21;
  const double det = p - q12;
  const double largest = std::fabs(p) > std::fabs(q12) ? std::fabs(p) : std::fabs(q12);
  // One thousand machine epsilons of the larger product: the determinant
  // is then lost in the rounding of the products themselves.
  if (largest * 2.220446049250313e-13 >= std::fabs(det)) {
    errno = ERANGE;
    return -1;
  }
  const double q = 1.0 / (det * f);
  const double b11 = a22 * q, b12 = -(a12 * q), b21 = -(a21 * q), b22 = a11 * q;
  if (n == 4) {
    out[0] = b11, out[1] = b12, out[2] = b21, out[3] = b22;
  } else {
    out[0] = (a12 * q) * t1 - (a22 * q) * t0;
    out[1] = b11;
    out[2] = b12;
    out[3] = (a21 * q) * t0 - (a11 * q) * t1;
    out[4] = b21;
    out[5] = b22;
  }
  return 0;
}

extern "C" int img_extract_rectangle(const void *src, int src_type, int64_t src_offset,
                                     int64_t src_width, int64_t src_height, int64_t src_stride,
                                     void *dst, int dst_type, int64_t dst_offset,
                                     int64_t dst_width, int64_t dst_height, int64_t dst_stride,
                                     const double coefs[6], int direct) {
  if (dst == nullptr || src == nullptr || coefs == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (src_height <= 0 || src_width <= 0 || dst_width <= 0 || src_stride < src_width ||
      dst_stride < dst_width || dst_height <= 0 || dst_type != src_type) {
    errno = EINVAL;
    return -1;
  }
  extract_job job;
  for (int k = 0; k < 6; ++k) job.c[k] = coefs[k];
  if (!direct && img_inverse_linear_transform(job.c, 6, job.c) != 0) return -1;
  if (!scalar_pixel_type(src_type)) {
    errno = EINVAL;
    return -1;
  }
  fp_trap_guard guard;
  const size_t size = pixel_size(src_type);
  job.src = static_cast<const unsigned char *>(src) + src_offset * int64_t(size);
  job.src_width = src_width;
  job.src_height = src_height;
  job.src_stride = src_stride;
  job.dst = static_cast<unsigned char *>(dst) + dst_offset * int64_t(size);
  job.dst_width = dst_width;
  job.dst_height = dst_height;
  job.dst_stride = dst_stride;
  kExtract[src_type - 1](job);
  return 0;
}
