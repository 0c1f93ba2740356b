// cost.cpp -- the L2 cost between two placed sub-images (the sums
// themselves are vector kernels: kernels/cost.cpp).
#include "kernels/cost.hpp"
#include "pixel.hpp"
#include "target.hpp"

#include <cerrno>

namespace rastix {
namespace {

cost::cost_fn cost_kernel(int32_t type) {
  return simd::dispatch([type](auto target) { return cost::kernel_for<target.value>(type); });
}

template <class T>
double cost_l2(const T *a, int64_t ao, int64_t aw, int64_t ah, int64_t as, const T *b, int64_t bo,
               int64_t bw, int64_t bh, int64_t bs, int64_t xoff, int64_t yoff, double background,
               double scale) {
  return cost_kernel(pixel_code<T>::value)(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff,
                                           background, scale);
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

// The exported typed kernels: the same computation, one name per type.
extern "C" double img_cost_l2_i8(const int8_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const int8_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_u8(const uint8_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const uint8_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_i16(const int16_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const int16_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_u16(const uint16_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const uint16_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_i32(const int32_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const int32_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_u32(const uint32_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const uint32_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_i64(const int64_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const int64_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_u64(const uint64_t *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const uint64_t *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_f(const float *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const float *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
extern "C" double img_cost_l2_d(const double *a, int64_t ao, int64_t aw, int64_t ah, int64_t as,
                                 const double *b, int64_t bo, int64_t bw, int64_t bh, int64_t bs,
                                 int64_t xoff, int64_t yoff, double background, double scale) {
  return cost_l2(a, ao, aw, ah, as, b, bo, bw, bh, bs, xoff, yoff, background, scale);
}
