// cost.cpp -- the L2 cost between two placed sub-images (the sums
// themselves are vector kernels: kernels/cost.cpp).
#include "kernels/cost.hpp"
#include "pixel.hpp"
#include "target.hpp"

#include <cerrno>

namespace rastix {
namespace {

cost::cost_fn cost_kernel(int32_t type) {
  return simd::dispatch<simd::family::cost>(
      [type](auto target) { return cost::kernel_for<target.value>(type); });
}

}  // namespace
}  // namespace rastix

using namespace rastix;

extern "C" double img_cost_l2(int type, const void *a, int64_t a_offset, int64_t a_width,
                              int64_t a_height, int64_t a_stride, const void *b, int64_t b_offset,
                              int64_t b_width, int64_t b_height, int64_t b_stride, int64_t xoff,
                              int64_t yoff, double background, double scale) {
  if (b == nullptr || a == nullptr) {
    errno = EFAULT;
    return -1.0;
  }
  if (a_height <= 0 || a_width <= 0 || b_width <= 0 || a_stride < a_width || b_stride < b_width ||
      b_height <= 0 || !scalar_pixel_type(type)) {
    errno = EINVAL;
    return -1.0;
  }
  return cost_kernel(type)(a, a_offset, a_width, a_height, a_stride, b, b_offset, b_width,
                          b_height, b_stride, xoff, yoff, background, scale);
}

// The exported typed kernels: the kernel img_cost_l2 runs for each type,
// under the type's name, without the checks.  The C names are the one
// thing a template cannot spell, hence one macro for the ten.
#define RASTIX_TYPED_COST_L2(suffix, T)                                                       \
  extern "C" double img_cost_l2_##suffix(const T *a, int64_t ao, int64_t aw, int64_t ah,     \
                                         int64_t as, const T *b, int64_t bo, int64_t bw,     \
                                         int64_t bh, int64_t bs, int64_t xoff, int64_t yoff, \
                                         double background, double scale) {                  \
    return cost_kernel(pixel_code<T>::value)(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, \
                                             background, scale);                             \
  }
RASTIX_TYPED_COST_L2(i8, int8_t)
RASTIX_TYPED_COST_L2(u8, uint8_t)
RASTIX_TYPED_COST_L2(i16, int16_t)
RASTIX_TYPED_COST_L2(u16, uint16_t)
RASTIX_TYPED_COST_L2(i32, int32_t)
RASTIX_TYPED_COST_L2(u32, uint32_t)
RASTIX_TYPED_COST_L2(i64, int64_t)
RASTIX_TYPED_COST_L2(u64, uint64_t)
RASTIX_TYPED_COST_L2(f, float)
RASTIX_TYPED_COST_L2(d, double)
#undef RASTIX_TYPED_COST_L2
