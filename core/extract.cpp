// extract.cpp -- inversion of affine transforms and bilinear extraction of
// a rectangle under an affine transform (the row loops are vector kernels:
// kernels/extract.cpp).
#include "kernels/extract.hpp"
#include "pixel.hpp"
#include "target.hpp"
#include "threads.hpp"

#include <cerrno>
#include <cmath>

using namespace rastix;

// Smallest band worth a thread of its own.
constexpr int64_t extract_min_pixels = int64_t(1) << 15;

// Inverts the 2x2 matrix (n = 4: a11, a12, a21, a22) or the affine map (n = 6: t0, a11, a12, t1,
// a21, a22) through its adjugate, and writes the result in the same layout. The inputs are all
// read into locals before the first write, so OUT may be IN. On failure OUT is left untouched.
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
  // Dividing by the largest magnitude keeps both products below within 1, so large entries cannot
  // overflow them. An all-zero matrix has no such scale and is refused.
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
  // With both products 0, as for (1, 0, 0, 0), the test below compares 0 with 0, and its >= still
  // rejects the matrix.
  const double largest = std::fabs(p) > std::fabs(q12) ? std::fabs(p) : std::fabs(q12);
  // One thousand machine epsilons of the larger product: the determinant
  // is then lost in the rounding of the products themselves.
  if (largest * 2.220446049250313e-13 >= std::fabs(det)) {
    errno = ERANGE;
    return -1;
  }
  // The factor f undoes the scaling: for (2, 0, 0, 4), f = 4, the scaled determinant is 0.5 and q
  // = 0.5, giving b11 = 0.5 and b22 = 0.25.
  const double q = 1.0 / (det * f);
  const double b11 = a22 * q, b12 = -(a12 * q), b21 = -(a21 * q), b22 = a11 * q;
  if (n == 4) {
    out[0] = b11, out[1] = b12, out[2] = b21, out[3] = b22;
  } else {
    // The inverse's translation is minus the inverse matrix times (t0, t1).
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
                                     void *dst, int dst_type, int64_t dst_offset, int64_t dst_width,
                                     int64_t dst_height, int64_t dst_stride, const double coefs[6],
                                     int direct) {
  if (dst == nullptr || src == nullptr || coefs == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (src_height <= 0 || src_width <= 0 || dst_width <= 0 || src_stride < src_width ||
      dst_stride < dst_width || dst_height <= 0 || dst_type != src_type) {
    errno = EINVAL;
    return -1;
  }
  extract::extract_job job;
  for (int k = 0; k < 6; ++k) job.c[k] = coefs[k];
  // Inverts in place on the job's copy, so the caller's coefficients stay unchanged; a nonzero
  // DIRECT uses them as given.
  if (!direct && img_inverse_linear_transform(job.c, 6, job.c) != 0) return -1;
  if (!scalar_pixel_type(src_type)) {
    errno = EINVAL;
    return -1;
  }
  fp_trap_guard guard;
  const size_t size = pixel_size(src_type);
  // Offsets count pixels, hence the scaling to bytes.
  job.src = static_cast<const unsigned char *>(src) + src_offset * int64_t(size);
  job.src_width = src_width;
  job.src_height = src_height;
  job.src_stride = src_stride;
  job.dst = static_cast<unsigned char *>(dst) + dst_offset * int64_t(size);
  job.dst_width = dst_width;
  job.dst_height = dst_height;
  job.dst_stride = dst_stride;
  const extract::extract_fn fill = simd::dispatch<simd::family::extract>(
      [src_type](auto target) { return extract::kernel_for<target.value>(src_type); });
  parallel_rows(dst_width, dst_height, extract_min_pixels, [&](int64_t j0, int64_t j1) {
    // Each band works on its own copy of the job, so setting its row range cannot disturb another
    // band.
    extract::extract_job band = job;
    band.row_begin = j0;
    band.row_end = j1;
    fill(band);
  });
  return 0;
}
