// convert.hpp -- the entry point of the pixel conversion kernels.  Internal
// to the core layer.
#ifndef RASTIX_KERNELS_CONVERT_HPP
#define RASTIX_KERNELS_CONVERT_HPP

#include "target.hpp"

#include <cstdint>

namespace rastix::convert {

// Copies a WIDTH x HEIGHT rectangle from SRC to DST (first pixels, strides
// in pixels), converting every pixel.
using copy_fn = void (*)(int64_t width, int64_t height, const void *src, int64_t src_stride,
                         void *dst, int64_t dst_stride);

// The build for target TARGET of the loop of one pair of valid type codes.
template <simd::target Target>
RASTIX_KERNEL_ENTRY copy_fn kernel_for(int32_t src_type, int32_t dst_type);

}  // namespace rastix::convert

#endif  // RASTIX_KERNELS_CONVERT_HPP
