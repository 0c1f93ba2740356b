// spot.cpp -- detection of small bright spots: a 3x3 weighted smoothing
// followed by a test of each smoothed value against a threshold and
// against its side and corner neighbours.  The arguments are checked here;
// the row loops are vector kernels (kernels/spot.cpp).
#include "kernels/spot.hpp"
#include "pixel.hpp"
#include "target.hpp"
#include "threads.hpp"
#include "alloc.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

using namespace rastix;

namespace {

// Smallest band worth a thread of its own.
constexpr int64_t spot_min_pixels = int64_t(1) << 18;

// The inner rows in bands on the worker threads.  The threads other than
// the caller's each smooth into three rows of their own; without them one
// thread does the whole image.
int64_t detect_in_bands(spot::detect_fn detect, const void *src, int64_t width, int32_t height,
                        int32_t *flags, const double *q, void *work) {
  const int64_t inner = height - 2;
  int64_t parts = part_count(inner, (spot_min_pixels + width - 1) / width);
  const int64_t helpers = std::min<int64_t>(parts, thread_count()) - 1;
  // Three rows of doubles serve every working precision.
  const size_t rows_bytes = 3 * sizeof(double) * size_t(width);
  unsigned char *extra = nullptr;
  if (parts > 1) {
    const int saved = errno;  // a refused block is no failure of ours
    extra = static_cast<unsigned char *>(mem_malloc(rows_bytes * size_t(helpers)));
    errno = saved;
    if (extra == nullptr) parts = 1;
  }
  if (parts <= 1) return detect(src, width, height, 1, height - 1, flags, q, work);
  constexpr int64_t max_parts = 1024;
  int64_t counts[max_parts];
  parts = std::min(parts, max_parts);
  run_parts(parts, int(helpers + 1), [&](int64_t k, int worker) {
    void *rows = worker == 0 ? work : extra + rows_bytes * size_t(worker - 1);
    counts[k] = detect(src, width, height, int32_t(1 + part_begin(inner, parts, k)),
                       int32_t(1 + part_begin(inner, parts, k + 1)), flags, q, rows);
  });
  mem_free(extra);
  int64_t total = 0;
  for (int64_t k = 0; k < parts; ++k) total += counts[k];
  return total;
}

}  // namespace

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
        simd::dispatch<simd::family::spot>(
            [type](auto target) { return spot::kernel_for<target.value>(type); });
    n = detect_in_bands(detect, src, width, int32_t(height), flags, q, work);
  }
  if (count != nullptr) *count = n;
  return 0;
}
