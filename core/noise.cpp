// noise.cpp -- noise estimate from the mixed second differences of the 2 x 2
// blocks of a rectangle (the sum of squares is a vector kernel:
// kernels/noise.cpp).
#include "kernels/noise.hpp"
#include "pixel.hpp"
#include "target.hpp"

#include <cerrno>
#include <cmath>

using namespace rastix;

extern "C" double img_estimate_noise(int type, const void *data, int64_t offset, int64_t width,
                                     int64_t height, int64_t stride) {
  if (data == nullptr) {
    errno = EFAULT;
    return -1.0;
  }
  if (height <= 0 || width <= 0 || stride < width || !scalar_pixel_type(type)) {
    errno = EINVAL;
    return -1.0;
  }
  fp_trap_guard guard;
  const noise::noise_fn sum_of_squares =
      simd::dispatch<simd::family::noise>(
          [type](auto target) { return noise::kernel_for<target.value>(type); });
  const double sum = sum_of_squares(static_cast<const unsigned char *>(data) +
                                        offset * int64_t(pixel_size(type)),
                                    width, height, stride);
  return std::sqrt(sum / ((double(width) * 4.0) * double(height)));
}
