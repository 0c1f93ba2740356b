// convert.cpp -- img_copy: rectangle copy with conversion between any two of
// the fourteen pixel types.  Each (source, destination) pair has its own row
// loop (kernels/convert.cpp), picked from a 14 x 14 table once per call.
#include "kernels/convert.hpp"
#include "pixel.hpp"
#include "target.hpp"
#include "threads.hpp"

#include <cerrno>
#include <cstdint>

using namespace rastix;

// Smallest piece worth a thread of its own, in bytes read and written
// (measured: a smaller piece costs more to hand over than to copy).
constexpr int64_t copy_min_bytes = int64_t(1) << 21;

extern "C" int img_copy(int64_t width, int64_t height, const void *src, int32_t src_type,
                        int64_t src_offset, int64_t src_stride, void *dst, int32_t dst_type,
                        int64_t dst_offset, int64_t dst_stride) {
  if (dst == nullptr || src == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (height <= 0 || width <= 0 || dst_stride < width || src_stride < width ||
      !valid_pixel_type(src_type) || !valid_pixel_type(dst_type)) {
    errno = EINVAL;
    return -1;
  }
  fp_trap_guard guard;
  const auto *src_first = static_cast<const unsigned char *>(src) + src_offset * pixel_size(src_type);
  auto *dst_first = static_cast<unsigned char *>(dst) + dst_offset * pixel_size(dst_type);
  // Packed rectangles on both sides are one long row.
  if (src_stride == width && dst_stride == width && height > 1 && width <= INT64_MAX / height) {
    width *= height;
    height = 1;
  }
  const convert::copy_fn copy = simd::dispatch<simd::family::convert>(
      [=](auto target) { return convert::kernel_for<target.value>(src_type, dst_type); });
  const size_t src_size = pixel_size(src_type), dst_size = pixel_size(dst_type);
  const int64_t copy_min_pixels = copy_min_bytes / int64_t(src_size + dst_size);
  if (height == 1) {
    // One long row: cut into pieces of whole vector groups.
    constexpr int64_t group = 64;
    parallel_for((width + group - 1) / group, copy_min_pixels / group, [&](int64_t g0, int64_t g1) {
      const int64_t x0 = g0 * group, x1 = g1 * group < width ? g1 * group : width;
      copy(x1 - x0, 1, src_first + x0 * src_size, src_stride, dst_first + x0 * dst_size,
           dst_stride);
    });
  } else {
    parallel_rows(width, height, copy_min_pixels, [&](int64_t y0, int64_t y1) {
      copy(width, y1 - y0, src_first + y0 * src_stride * src_size, src_stride,
           dst_first + y0 * dst_stride * dst_size, dst_stride);
    });
  }
  return 0;
}
