// spot.cpp -- detection of small bright spots: a 3x3 weighted smoothing
// followed by a test of each smoothed value against a threshold and
// against its side and corner neighbours.  The arguments are checked here;
// the row loops are vector kernels (kernels/spot.cpp).
#include "kernels/spot.hpp"
#include "pixel.hpp"
#include "target.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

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
  const size_t flag_bytes = err == 0 ? sizeof(int32_t) * size_t(width) * size_t(height) : 0;
  if (err == 0 && !scalar_pixel_type(type)) {
    std::memset(flags, 0, flag_bytes);  // a bad type leaves the flags cleared
    err = EINVAL;
  }
  if (err != 0) {
    if (count != nullptr) *count = -1;
    errno = err;
    return -1;
  }
  int64_t n = 0;
  if (width < 3 || height < 3) {
    std::memset(flags, 0, flag_bytes);  // no pixel has all eight neighbours
  } else {
    // The row loops store every flag once, border rows and columns included,
    // so the image is not cleared beforehand.
    fp_trap_guard guard;
    const double q[6] = {centre_weight, side_weight, corner_weight,
                         threshold,     side_margin, corner_margin};
    const spot::detect_fn detect =
        simd::dispatch([type](auto target) { return spot::detector<target.value>(type); });
    n = detect(src, width, int32_t(height), flags, q, work);
  }
  if (count != nullptr) *count = n;
  return 0;
}
